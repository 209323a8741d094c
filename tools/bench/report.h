// Output of the harness: one figure per line, "name value unit", on
// standard output; raw samples to files in the data folder for the plots.
#pragma once
#include <string>
#include <vector>

void Figure(const std::string& name, double value, const char* unit);
void Note(const std::string& text);  // "# ..." line, not a figure
// The folder for sample files; empty: none are written.
void SetDataDir(const std::string& dir);
// Writes rows of columns to <data dir>/<file>, one row a line.
void WriteSamples(const std::string& file, const std::vector<std::vector<double>>& rows);
