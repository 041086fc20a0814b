// The readers of the active shape model's text: the line-array form (the
// built-in lines at their fixed positions) and the file form (comment and
// blank lines allowed wherever a meaningful line is looked for).
//
// Numbers are parsed in the "C" numeric locale of the calling thread only;
// the process locale is never changed. Messages go to standard error
// without a trailing newline. A reader that stops on a fault leaves the
// model empty (a default tAsmModel) and answers false.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "engutil/shapemodel/AsmRecords.h"

namespace engutil {
inline namespace VX_ENGUTIL_NS {

// Reads a model from a null-terminated array of lines laid out as the
// built-in text. True when the model was read in full.
bool LoadASM(tAsmModel& model, const char* const* lines);
// One level block whose header is at index; on success index is left on the
// block's last "}".
bool ReadAsmLev2(tAsmLev& lev, int expectedLevel, int nPoints, const char* const* lines, int& index);
// One covariance (R x C) / mean-profile (N x 1) block after the block whose
// "}" is at index; mats is emptied and receives the new matrix; on success
// index is left on this block's "}".
bool ReadMatVec2(std::vector<TqMat*>& mats, const char* const* lines, int& index);
bool ReadVecVec2(std::vector<TqMat*>& mats, const char* const* lines, int& index);

// Reads a model file. True when the model was read in full.
bool InitAsm(tAsmModel& model, const char* path);
// The next line (at most size - 1 characters, the newline kept as read)
// that neither begins with "#" nor consists only of spaces, tabs and
// newlines; false at end of file.
bool Fgets(std::string& line, int size, FILE* file);
// The next meaningful line as key and value. A missing line, another key or
// a value outside [min, max] is reported, and value keeps what was parsed
// (or the preset largest value); nothing stops reading.
void ReadInt(int& value, const char* key, int min, int max, FILE* file);
void ReadDouble(double& value, const char* key, double min, double max, FILE* file);
bool ReadAsmLev(tAsmLev& lev, int expectedLevel, int nPoints, const char* path, FILE* file);
// With a null file the path is opened for reading and closed at the end.
bool ReadMatVec(std::vector<TqMat*>& mats, const char* path, FILE* file);
bool ReadVecVec(std::vector<TqMat*>& mats, const char* path, FILE* file);

// The folder of the temporary model file: dir when given, else $TMPDIR when
// it is an absolute path, else "/tmp".
std::string AsmTempFolder(const char* dir);
// Writes the lines to a new owner-only file made exclusively (a random
// name) in AsmTempFolder(dir), reads it with InitAsm into model and removes
// it.
bool LoadASMModel(tAsmModel& model, const char* const* lines, const char* dir = nullptr);

// Frees everything the model holds and resets its fields.
void ClearAsmModel(tAsmModel& model);

}  // namespace VX_ENGUTIL_NS
}  // namespace engutil
