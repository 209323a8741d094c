// The tool's look: Fusion with a light palette, the same on every desktop.
#pragma once
class QApplication;
void ApplyLook(QApplication& app);
