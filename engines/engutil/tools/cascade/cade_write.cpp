// cade_write [--text] <description.json> <out>: a cascade file written from
// a JSON description (see CascadeDescription.h), field by field and without
// checks, so that it can also make the broken files a loader must refuse.
#include <string>

#include "CascadeDescription.h"
#include "ToolJson.h"

int main(int argc, char** argv) {
  return tooljson::WriterMain(
      argc, argv, [](const std::string& json, bool text, const char* out, std::string& error, bool& notWritten) {
        cadetools::Model model;
        if (!cadetools::ParseDescription(json, model, error)) return false;
        notWritten = !(text ? model.WriteText(out) : model.WriteBinary(out));
        return true;
      });
}
