// Modal message boxes behind a seam that tests answer.
#pragma once
#include <QString>
#include <functional>

class QWidget;

// Error icon, single OK button; returns when closed.
void ShowErrorBox(QWidget* parent, const QString& text);
// Warning icon, Yes and No; true on Yes. Closing the box otherwise is No.
bool AskYesNo(QWidget* parent, const QString& text);

// Test seam: while set, no box is shown; the responder gets the text and
// whether it is a question, and returns the answer (ignored for errors).
using MessageBoxResponder = std::function<bool(const QString& text, bool question)>;
void SetMessageBoxResponder(MessageBoxResponder responder);
