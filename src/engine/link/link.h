// What the link layer works with, handed to it by the window when it is
// made: the port, the reply timer, the log, and the hand-over of the port's
// received bytes. Window's thread only (the port's thread reaches the
// hand-over through the window's own member, never through this record).
#pragma once

class TComPort;
class TMemo;
class TReception;
class TTimer;

struct TLink {
  TComPort* Port = nullptr;         // ComPort1
  TTimer* ReplyTimer = nullptr;     // Timer_Rx
  TMemo* Log = nullptr;             // TeMemo1
  TReception* Reception = nullptr;  // lives as long as the port
};

// The window hands its parts over once they exist, and takes them back
// (with the same reception) before they go.
void AttachLink(const TLink& link);
void DetachLink(const TReception* reception);

// The parts handed over; all null while no window has handed any.
const TLink& Link();
