// reg_write [--text] <description.json> <out>: a landmark regression model
// written from a JSON description (see RegressorDescription.h) in the
// binary form the aligner loads, or in the text form.
#include <string>

#include "RegressorDescription.h"
#include "ToolJson.h"

int main(int argc, char** argv) {
  return tooljson::WriterMain(
      argc, argv, [](const std::string& json, bool text, const char* out, std::string& error, bool& notWritten) {
        engutil::CascadeFaceShapeRegressor model;
        if (!regtools::ParseDescription(json, model, error)) return false;
        notWritten = !(text ? model.Save(out) : model.SaveBinary(out));
        return true;
      });
}
