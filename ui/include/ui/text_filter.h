// Which files the import picker offers first, and the picker's filter text,
// both made from the patterns a folder dropped on the list is walked for
// (kTextFilePatterns), so that the two cannot drift apart.
#pragma once

#include <string>

// Whether the last component of `name` (a file name or a path) matches the
// first filter entry, "*.txt;*.csv", in any case: "NOTES.TXT" and "data.CSV"
// do, "notes.txt.bak" does not. Hidden names are not excluded here.
bool MatchesTextFilter(const std::string& name);

// The picker's filter, UTF-8: "文本文件 (*.txt;*.csv)" first, then all files.
// GTK matches patterns by case, so there each letter is written as a set of
// both cases ("*.[tT][xX][tT]") under the same description; Windows matches
// in any case already and gets the patterns as they read.
std::string ImportWildcard();
