// A test owner of the clipboard: offers the bytes of a file under one target,
// prints "ready" and keeps the selection until its standard input closes.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "Clipboard.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: clipboard_offer TARGET FILE\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  vxclipboard::Item item;
  item.targets = {argv[1]};
  item.data.assign(std::istreambuf_iterator<char>(in), {});
  if (vxclipboard::WriteItems({item}) != vxclipboard::Result::kOk) return 1;
  std::cout << "ready" << std::endl;
  std::string line;
  std::getline(std::cin, line);
  return 0;
}
