// Build-time tool: turns two Hershey .jhf font files into C++ source.
//
// Usage: hershey_to_cpp OUT.cpp SMALL.jhf SANSSERIF.jhf
//
// A .jhf record is a 5-column glyph number, a 3-column vertex count, then that
// many coordinate pairs written as characters offset from 'R'; the pair " R"
// lifts the pen, and the first pair is the left and right bearing. A long
// record continues on the following lines, so records are read by their
// vertex count, not by line. The n-th record of a file is character 32 + n.
//
// The Hershey files hold ASCII only. The letters of code page 437 that
// Western European captions need (128..165, 168, 173, 225) are composed here
// from the font's own letters and the accent strokes below; the output
// covers codes 32..255, a code without a glyph marked by left == right == 0
// and no points.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPenUp = -128;

struct Glyph {
  int left = 0;
  int right = 0;
  std::vector<std::pair<int, int>> points;  // x == kPenUp lifts the pen
};

constexpr int kFirstCode = 32;
constexpr int kLastCode = 255;

// Font units: x to the right, y downwards; capitals stand from y -12 to the
// baseline at 9, small letters from -5. An accent over a small letter sits
// in y -10..-7, over a capital in -16..-14 (flattened to two units, so that
// it stays inside the line's cell from -16), a ring on a capital in -16..-13.
constexpr int kSmallAccentBottom = -7;
constexpr int kCapitalAccentBottom = -14;
constexpr int kCapitalRingBottom = -13;

enum class Accent { Dieresis, Acute, Grave, Circumflex, Tilde, Ring, Cedilla };

// One accent's strokes around the letter's middle x 0 and the accent's
// bottom y 0, three units high ({kPenUp, 0} lifts the pen). The cedilla
// hangs from the letter's foot instead: its y 0 is the baseline.
struct AccentStrokes {
  Accent accent;
  std::vector<std::pair<int, int>> points;
};
// clang-format off
const std::array<AccentStrokes, 7> kAccents = {{
    {Accent::Dieresis,   {{-3, 0}, {-2, 0}, {-2, -1}, {-3, -1}, {-3, 0}, {kPenUp, 0},
                          { 2, 0}, { 3, 0}, { 3, -1}, { 2, -1}, { 2, 0}}},
    {Accent::Acute,      {{-1, 0}, { 2, -3}}},
    {Accent::Grave,      {{-2, -3}, { 1, 0}}},
    {Accent::Circumflex, {{-3, 0}, { 0, -3}, { 3, 0}}},
    {Accent::Tilde,      {{-4, 0}, {-3, -3}, {-1, -3}, { 1, 0}, { 3, 0}, { 4, -3}}},
    {Accent::Ring,       {{-1, 0}, { 1, 0}, { 2, -1}, { 2, -2}, { 1, -3}, {-1, -3}, {-2, -2},
                          {-2, -1}, {-1, 0}}},
    {Accent::Cedilla,    {{ 0, 0}, { 0, 2}, { 2, 3}, { 1, 5}, {-1, 5}}},
}};

// A letter of code page 437 as a base letter of the font and an accent.
struct AccentedLetter {
  int code;
  const char* letter;  // for the generated comment
  char base;
  Accent accent;
};
const std::array<AccentedLetter, 32> kAccentedLetters = {{
    {128, "Ç", 'C', Accent::Cedilla},    {129, "ü", 'u', Accent::Dieresis},
    {130, "é", 'e', Accent::Acute},      {131, "â", 'a', Accent::Circumflex},
    {132, "ä", 'a', Accent::Dieresis},   {133, "à", 'a', Accent::Grave},
    {134, "å", 'a', Accent::Ring},       {135, "ç", 'c', Accent::Cedilla},
    {136, "ê", 'e', Accent::Circumflex}, {137, "ë", 'e', Accent::Dieresis},
    {138, "è", 'e', Accent::Grave},      {139, "ï", 'i', Accent::Dieresis},
    {140, "î", 'i', Accent::Circumflex}, {141, "ì", 'i', Accent::Grave},
    {142, "Ä", 'A', Accent::Dieresis},   {143, "Å", 'A', Accent::Ring},
    {144, "É", 'E', Accent::Acute},      {147, "ô", 'o', Accent::Circumflex},
    {148, "ö", 'o', Accent::Dieresis},   {149, "ò", 'o', Accent::Grave},
    {150, "û", 'u', Accent::Circumflex}, {151, "ù", 'u', Accent::Grave},
    {152, "ÿ", 'y', Accent::Dieresis},   {153, "Ö", 'O', Accent::Dieresis},
    {154, "Ü", 'U', Accent::Dieresis},   {160, "á", 'a', Accent::Acute},
    {161, "í", 'i', Accent::Acute},      {162, "ó", 'o', Accent::Acute},
    {163, "ú", 'u', Accent::Acute},      {164, "ñ", 'n', Accent::Tilde},
    {165, "Ñ", 'N', Accent::Tilde},      {135, "ç", 'c', Accent::Cedilla},
}};

// Letters the fonts have no base for, drawn here stroke by stroke in the
// same units: the sharp s (a tall stem with the bows of a 3) and the AE.
struct DrawnLetter {
  int code;
  const char* letter;
  int left;
  int right;
  std::vector<std::pair<int, int>> points;
};
const std::array<DrawnLetter, 2> kDrawnLetters = {{
    {225, "ß", -9, 9,
     {{-5, 9}, {-5, -7}, {-4, -10}, {-2, -12}, {1, -12}, {3, -11}, {4, -9}, {4, -7}, {3, -5},
      {0, -3}, {-1, -3}, {kPenUp, 0},
      {0, -3}, {3, -2}, {5, 0}, {6, 2}, {6, 4}, {5, 7}, {3, 9}, {0, 9}, {-2, 8}}},
    {146, "Æ", -10, 13,
     {{-8, 9}, {2, -12}, {10, -12}, {kPenUp, 0},
      {2, -12}, {2, 9}, {10, 9}, {kPenUp, 0},
      {-4, 2}, {2, 2}, {kPenUp, 0},
      {2, -2}, {8, -2}}},
}};
// clang-format on

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "hershey_to_cpp: %s\n", message.c_str());
  std::exit(1);
}

std::vector<Glyph> readFont(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  std::vector<Glyph> glyphs;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (line.size() < 8) fail(path + ": short record header: " + line);
    int vertexCount = std::atoi(line.substr(5, 3).c_str());
    if (vertexCount < 1) fail(path + ": bad vertex count: " + line);
    std::string data = line.substr(8);
    const size_t wanted = static_cast<size_t>(vertexCount) * 2;
    while (data.size() < wanted) {
      std::string more;
      if (!std::getline(in, more)) fail(path + ": record cut short");
      if (!more.empty() && more.back() == '\r') more.pop_back();
      data += more;
    }
    Glyph glyph;
    glyph.left = data[0] - 'R';
    glyph.right = data[1] - 'R';
    for (size_t i = 2; i + 1 < wanted; i += 2) {
      if (data[i] == ' ' && data[i + 1] == 'R') {
        glyph.points.emplace_back(-128, 0);
      } else {
        glyph.points.emplace_back(data[i] - 'R', data[i + 1] - 'R');
      }
    }
    glyphs.push_back(std::move(glyph));
  }
  return glyphs;
}

void writeFont(std::ostringstream& out, const std::string& cName, const std::string& fontName,
               const std::vector<Glyph>& glyphs) {
  out << "constexpr StrokePoint k" << cName << "Points[] = {\n";
  size_t total = 0;
  for (size_t g = 0; g < glyphs.size(); ++g) {
    out << "    // " << g + 32;
    if (g + 32 > 32 && g + 32 < 127) out << " '" << static_cast<char>(g + 32) << "'";
    out << "\n   ";
    for (auto [x, y] : glyphs[g].points) {
      if (x == -128) {
        out << " {kPenUp, 0},";
      } else {
        out << " {" << x << ", " << y << "},";
      }
    }
    out << "\n";
    total += glyphs[g].points.size();
  }
  if (total == 0) out << "    {kPenUp, 0},\n";
  out << "};\n\n";
  out << "constexpr StrokedGlyph k" << cName << "Glyphs[" << glyphs.size() << "] = {\n";
  size_t first = 0;
  for (const Glyph& glyph : glyphs) {
    out << "    {" << glyph.left << ", " << glyph.right << ", " << first << ", "
        << glyph.points.size() << "},\n";
    first += glyph.points.size();
  }
  out << "};\n\n";
  out << "const StrokedFont k" << cName << "StrokedFont = {\"" << fontName << "\", 32, "
      << glyphs.size() << ", k" << cName << "Glyphs, k" << cName << "Points};\n\n";
}

std::string baseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) fail("usage: hershey_to_cpp OUT.cpp SMALL.jhf SANSSERIF.jhf");
  const std::vector<Glyph> small = readFont(argv[2]);
  const std::vector<Glyph> sansSerif = readFont(argv[3]);
  if (small.empty() || sansSerif.empty()) fail("a font file holds no glyphs");

  std::ostringstream out;
  out << "// Stroked font data generated by hershey_to_cpp; do not edit.\n"
      << "// Small font from " << baseName(argv[2]) << ", Sans-serif font from "
      << baseName(argv[3]) << ",\n"
      << "// the Hershey vector fonts of the hershey-fonts-data package.\n"
      << "#include \"text/stroked_font.h\"\n\n";
  writeFont(out, "Small", "Small", small);
  writeFont(out, "SansSerif", "Sans-serif", sansSerif);
  const std::string text = out.str();
  std::ofstream file(argv[1]);
  if (!file) fail(std::string("cannot write ") + argv[1]);
  file << text;
  return file.good() ? 0 : 1;
}
