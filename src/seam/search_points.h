#pragma once
// The points that seam searches found: base points of the named points and the orientation of
// the last touch of each name, kept in "craft/seamtrack/searchPoints.json" and mirrored in two
// process-wide tables. Every file and table step runs under one lock, so searches of several
// robots never lose each other's entries.
#include <array>
#include <string>

namespace SeamSpace {

constexpr const char* SEARCH_POINT_TAG = "seamsearch";
constexpr const char* SEARCH_POINTS_FILE = "craft/seamtrack/searchPoints.json";

using SearchPoint = std::array<double, 14>;
using TouchVector = std::array<double, 3>;

// Inserts or overwrites the entry of name in the file (created, or re-created when it cannot
// be read) and in the table.
void saveBasePoint(const std::string& name, const double values[14]);
void saveTouchMovVector(const std::string& name, const double values[3]);
// Removes the touch vector of name from the file and the table; nothing when the file does
// not hold it.
void eraseTouchMovVector(const std::string& name);
// Replace the table by the file's entries; a file without any keeps the table as it is.
void loadBasePoints();
void loadTouchMovVectors();
bool findBasePoint(const std::string& name, SearchPoint& out);
bool findTouchMovVector(const std::string& name, TouchVector& out);
// The default content: the folders, and an object holding only "controllerID".
void createSearchPointsFile(const char* path);

// Set while the last search stored its point as a base point: the calculations then compare
// nothing.
bool baseSearchOn();
void setBaseSearchOn(bool on);

}  // namespace SeamSpace
