// cade_write [--text] <description.json> <out>: a cascade file written from
// a JSON description (see CascadeDescription.h), field by field and without
// checks, so that it can also make the broken files a loader must refuse.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "CascadeDescription.h"

int main(int argc, char** argv) {
  const bool text = argc == 4 && strcmp(argv[1], "--text") == 0;
  if (argc != 3 && !text) {
    fprintf(stderr, "usage: %s [--text] <description.json> <out>\n", argv[0]);
    return 2;
  }
  const char* in = argv[argc - 2];
  const char* out = argv[argc - 1];
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    fprintf(stderr, "%s: cannot read\n", in);
    return 1;
  }
  std::stringstream json;
  json << file.rdbuf();
  cadetools::Model model;
  std::string error;
  if (!cadetools::ParseDescription(json.str(), model, error)) {
    fprintf(stderr, "%s: %s\n", in, error.c_str());
    return 1;
  }
  if (!(text ? model.WriteText(out) : model.WriteBinary(out))) {
    fprintf(stderr, "%s: cannot write\n", out);
    return 1;
  }
  return 0;
}
