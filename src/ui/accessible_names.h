// What a screen reader calls the window's controls that show no caption of
// their own: without a name of its own such a control is named after the
// group box around it, and the four output-logic marks all read alike.
#pragma once

class TForm1;

void NameControls(TForm1& form);
