// Where the overlay's lines and bends meet the shown columns. Envelope points may lie
// millions of pixels outside the view (a minute-long release over a zoomed-in wave), and
// GDI+ handed such far coordinates can run out of stack while it flattens a curve, so
// the overlay draws only what lies over its columns, as short polylines it computes
// itself.
#pragma once

#include <vector>

struct tPlotPoint
{
    double x;
    double y;
};

// The part of the segment from a to b whose x lies in [left, right]: false when none.
bool ClipSegmentToColumns(tPlotPoint a, tPlotPoint b, double left, double right, tPlotPoint* from,
                          tPlotPoint* to);

// The envelope's bend from a to b (it leaves a level and arrives at b level: a cubic
// Bezier with the control points (a.x, a.y + (b.y - a.y) / 2) and
// (b.x + (a.x - b.x) / 2, b.y)) where its x lies in [left, right], as a polyline of
// about a point per column; empty when none of it is there or when b lies before a.
std::vector<tPlotPoint> BendOverColumns(tPlotPoint a, tPlotPoint b, double left, double right);

// A far coordinate held where integer pixels and GDI+ take it whole.
int ClampPixel(double x);
