// Order statistics and a least-squares slope over measured samples.
#pragma once
#include <vector>

// The q-quantile (0..1) with linear interpolation between ranks; NaN when empty.
double Quantile(std::vector<double> v, double q);
inline double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }
double Mean(const std::vector<double>& v);
double MaxOf(const std::vector<double>& v);
double MinOf(const std::vector<double>& v);
// Slope of y over x by least squares; 0 for fewer than two points.
double Slope(const std::vector<double>& x, const std::vector<double>& y);
// Theil-Sen slope: the median of the slopes between all pairs of points, so
// that a few outliers (a machine hiccup) do not tilt it.
double RobustSlope(const std::vector<double>& x, const std::vector<double>& y);
