// Output of the harness: one figure per line, "name value unit", on
// standard output; raw samples to files in the data folder for the plots.
#pragma once
#include <string>
#include <vector>

void Figure(const std::string& name, double value, const char* unit);
void Note(const std::string& text);  // "# ..." line, not a figure
// A suffix put after every figure's name from now on ("_xvfb" for a run
// on a virtual X server); figures are looked up without it.
void SetFigureSuffix(const std::string& suffix);
// The value of a figure printed earlier in this run (suffix left out), or NaN.
double FigureValue(const std::string& name);
// Prints `name` = figure `num` / figure `den`, both of this run; nothing
// when either is missing.
void RatioFigure(const std::string& name, const std::string& num, const std::string& den);
// The folder for sample files; empty: none are written.
void SetDataDir(const std::string& dir);
// Writes rows of columns to <data dir>/<file>, one row a line (the file
// name gets the figure suffix before its extension).
void WriteSamples(const std::string& file, const std::vector<std::vector<double>>& rows);
