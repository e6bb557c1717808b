// Writes a C++ source that carries the given files as byte arrays, so that the
// generated tables are compiled into the library instead of being read at run time.
//   qv-embed OUT.cpp GROUP FILE...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: qv-embed OUT.cpp GROUP FILE...\n");
    return 2;
  }
  std::string code =
      "#include \"embedded.h\"\n\nnamespace qv::embedded {\nnamespace {\n";
  std::string index;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "qv-embed: cannot read %s\n", argv[i]);
      return 1;
    }
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::string name = argv[i];
    name = name.substr(name.find_last_of('/') + 1);
    std::string sym = "file" + std::to_string(i - 3);
    code += "alignas(8) const unsigned char " + sym + "[] = {";
    for (size_t j = 0; j < bytes.size(); ++j) {
      if (j % 24 == 0) code += '\n';
      code += std::to_string(bytes[j]);
      code += ',';
    }
    if (bytes.empty()) code += "0";
    code += "\n};\n";
    index += "    {\"" + name + "\", {" + sym + ", " + std::to_string(bytes.size()) + "}},\n";
  }
  code += "const File kFiles[] = {\n" + index + "};\n}  // namespace\n\n";
  code += "std::span<const File> " + std::string(argv[2]) + "() { return kFiles; }\n\n";
  code += "}  // namespace qv::embedded\n";
  std::ofstream out(argv[1], std::ios::binary);
  out << code;
  return out ? 0 : 1;
}
