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
// The Hershey files hold ASCII only. The characters of code page 437 that
// Western European captions need are composed here from the font's own
// letters: the accented letters with the accent strokes below, æ, ¿ and ¡,
// ¢ ¥ µ with a stroke or two added; ß Æ £ « » ° are drawn here. The output
// covers codes 32..255, a code without a glyph marked by left == right == 0
// and no points.
#include <algorithm>
#include <array>
#include <cmath>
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
// baseline at 9, small letters from -5, and the line's cell runs from -16 to
// 16. An accent over a small letter sits in y -10..-7; over a capital it is
// flattened to -16..-14, so that it stays inside the cell (a ring keeps its
// height, -16..-13). A cedilla hangs from the baseline to 14.
constexpr int kCapitalTop = -12;
constexpr int kSmallTop = -5;
constexpr int kSmallAccentBottom = -7;
constexpr int kCapitalAccentBottom = -14;
constexpr int kCapitalRingBottom = -13;
constexpr int kBaseline = 9;

using Point = std::pair<int, int>;
using Points = std::vector<Point>;

enum class Accent { Dieresis, Acute, Grave, Circumflex, Tilde, Ring, Cedilla };

// One accent's strokes around x 0, the letter's middle, standing on y 0 and
// three units high ({kPenUp, 0} lifts the pen). The cedilla's y 0 is the
// baseline, and it hangs below.
struct AccentStrokes {
  Accent accent;
  Points points;
};
// clang-format off
const std::array<AccentStrokes, 7> kAccents = {{
    {Accent::Dieresis,   {{-4, 0}, {-3, 0}, {-3, -1}, {-4, -1}, {-4, 0}, {kPenUp, 0},
                          { 3, 0}, { 4, 0}, { 4, -1}, { 3, -1}, { 3, 0}}},
    {Accent::Acute,      {{-1, 0}, { 2, -3}}},
    {Accent::Grave,      {{-2, -3}, { 1, 0}}},
    {Accent::Circumflex, {{-3, 0}, { 0, -3}, { 3, 0}}},
    {Accent::Tilde,      {{-4, 0}, {-3, -2}, {-1, -3}, { 1, -1}, { 3, -2}, { 4, -3}}},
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
const std::array<AccentedLetter, 31> kAccentedLetters = {{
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
    {165, "Ñ", 'N', Accent::Tilde},
}};

// A sign made of a base character of the font and strokes of its own, in
// font units around the base's middle x.
struct SignedLetter {
  int code;
  const char* letter;
  char base;
  Points extra;
};
const std::array<SignedLetter, 3> kSignedLetters = {{
    {155, "¢", 'c', {{0, -8}, {0, 12}}},
    {157, "¥", 'Y', {{-5, 0}, {5, 0}, {kPenUp, 0}, {-5, 3}, {5, 3}}},
    {230, "µ", 'u', {{-5, -5}, {-5, 16}}},
}};

// Two base characters overlapped into one: the second is moved right by
// `shift` units, and the glyph spans from the first's left bearing to the
// second's right one.
struct Ligature {
  int code;
  const char* letter;
  char first;
  char second;
  int shift;
};
const std::array<Ligature, 1> kLigatures = {{
    {145, "æ", 'a', 'e', 10},
}};

// Punctuation that is a base character turned half round about the middle of
// the capitals' height.
struct TurnedLetter {
  int code;
  const char* letter;
  char base;
};
const std::array<TurnedLetter, 2> kTurnedLetters = {{
    {168, "¿", '?'},
    {173, "¡", '!'},
}};

// Characters the fonts have no base for, drawn here stroke by stroke in the
// same units.
struct DrawnLetter {
  int code;
  const char* letter;
  int left;
  int right;
  Points points;
};
const std::array<DrawnLetter, 7> kDrawnLetters = {{
    {225, "ß", -9, 9,
     {{-5, 9}, {-5, -7}, {-4, -10}, {-2, -12}, {1, -12}, {3, -11}, {4, -9}, {4, -7}, {3, -5},
      {0, -3}, {-1, -3}, {kPenUp, 0},
      {0, -3}, {3, -2}, {5, 0}, {6, 2}, {6, 4}, {5, 7}, {3, 9}, {0, 9}, {-2, 8}}},
    {146, "Æ", -10, 13,
     {{-8, 9}, {2, -12}, {10, -12}, {kPenUp, 0},
      {2, -12}, {2, 9}, {10, 9}, {kPenUp, 0},
      {-4, 2}, {2, 2}, {kPenUp, 0},
      {2, -2}, {8, -2}}},
    {156, "£", -9, 9,
     {{5, -10}, {3, -12}, {0, -12}, {-2, -11}, {-3, -8}, {-3, 6}, {-5, 9}, {kPenUp, 0},
      {-6, 9}, {6, 9}, {kPenUp, 0},
      {-7, -1}, {3, -1}}},
    {174, "«", -9, 7,
     {{-2, -2}, {-6, 2}, {-2, 6}, {kPenUp, 0},
      {3, -2}, {-1, 2}, {3, 6}}},
    {175, "»", -7, 9,
     {{2, -2}, {6, 2}, {2, 6}, {kPenUp, 0},
      {-3, -2}, {1, 2}, {-3, 6}}},
    {248, "°", -5, 5,
     {{-1, -12}, {1, -12}, {2, -11}, {2, -9}, {1, -8}, {-1, -8}, {-2, -9}, {-2, -11},
      {-1, -12}}},
    {255, "no-break space", -8, 8, {}},
}};
// clang-format on

[[noreturn]] void fail(const std::string& message);

// The x of a glyph's middle: halfway across its ink, or across its bearings
// when it has none.
int middleX(const Glyph& glyph) {
  int low = 1000;
  int high = -1000;
  for (const auto& [x, y] : glyph.points) {
    if (x == kPenUp) continue;
    low = std::min(low, x);
    high = std::max(high, x);
  }
  if (low > high) return (glyph.left + glyph.right) / 2;
  return (low + high) / 2;
}

// Appends strokes moved by (dx, dy) as new strokes of the glyph. A doubled
// font draws each stroke twice, one unit apart across, as its own letters do.
void addStrokes(Glyph* glyph, const Points& points, int dx, int dy, bool doubled) {
  for (int copy = 0; copy < (doubled ? 2 : 1); ++copy) {
    if (points.empty()) continue;
    if (!glyph->points.empty()) glyph->points.emplace_back(kPenUp, 0);
    for (const auto& [x, y] : points) {
      if (x == kPenUp) {
        glyph->points.emplace_back(kPenUp, 0);
      } else {
        glyph->points.emplace_back(x + dx + copy, y + dy);
      }
    }
  }
}

// The glyph without strokes that lie wholly above the small letters: the
// dotless i that takes an accent.
Glyph withoutDot(const Glyph& glyph) {
  Glyph result{glyph.left, glyph.right, {}};
  Points stroke;
  auto flush = [&] {
    const bool aboveSmall = std::all_of(stroke.begin(), stroke.end(),
                                        [](const Point& p) { return p.second < kSmallTop; });
    if (!stroke.empty() && !aboveSmall) addStrokes(&result, stroke, 0, 0, false);
    stroke.clear();
  };
  for (const Point& p : glyph.points) {
    if (p.first == kPenUp) {
      flush();
    } else {
      stroke.push_back(p);
    }
  }
  flush();
  return result;
}

const Points& accentPoints(Accent accent) {
  for (const AccentStrokes& row : kAccents) {
    if (row.accent == accent) return row.points;
  }
  fail("an accent without strokes");
}

Glyph accented(const Glyph& base, char baseLetter, Accent accent, bool doubled) {
  Glyph glyph = baseLetter == 'i' ? withoutDot(base) : base;
  const bool capital = baseLetter >= 'A' && baseLetter <= 'Z';
  Points points = accentPoints(accent);
  int bottom = kSmallAccentBottom;
  if (accent == Accent::Cedilla) {
    bottom = kBaseline;
  } else if (capital && accent == Accent::Ring) {
    bottom = kCapitalRingBottom;
  } else if (capital) {
    bottom = kCapitalAccentBottom;
    for (auto& [x, y] : points) {
      if (x != kPenUp) y = static_cast<int>(std::lround(y * 2.0 / 3.0));
    }
  }
  addStrokes(&glyph, points, middleX(base), bottom, doubled);
  return glyph;
}

// Adds the composed characters of code page 437 to a font read from a
// Hershey file (codes 32..127), which then covers codes 32..255.
void addCodePage437Letters(std::vector<Glyph>* glyphs, bool doubled) {
  glyphs->resize(kLastCode - kFirstCode + 1);
  const std::vector<Glyph> ascii(glyphs->begin(), glyphs->begin() + 96);
  auto of = [&](char c) -> const Glyph& {
    return ascii[static_cast<unsigned char>(c) - kFirstCode];
  };
  auto at = [&](int code) -> Glyph& { return (*glyphs)[code - kFirstCode]; };
  for (const AccentedLetter& row : kAccentedLetters)
    at(row.code) = accented(of(row.base), row.base, row.accent, doubled);
  for (const SignedLetter& row : kSignedLetters) {
    at(row.code) = of(row.base);
    addStrokes(&at(row.code), row.extra, middleX(of(row.base)), 0, doubled);
  }
  for (const Ligature& row : kLigatures) {
    const Glyph& first = of(row.first);
    const Glyph& second = of(row.second);
    Glyph glyph = first;
    glyph.right = second.right + row.shift;
    addStrokes(&glyph, second.points, row.shift, 0, false);
    at(row.code) = glyph;
  }
  for (const TurnedLetter& row : kTurnedLetters) {
    const Glyph& base = of(row.base);
    Glyph glyph{-base.right, -base.left, {}};
    for (const auto& [x, y] : base.points) {
      if (x == kPenUp) {
        glyph.points.emplace_back(kPenUp, 0);
      } else {
        glyph.points.emplace_back(-x, kCapitalTop + kBaseline - y);
      }
    }
    at(row.code) = glyph;
  }
  for (const DrawnLetter& row : kDrawnLetters) {
    Glyph glyph{row.left, row.right, {}};
    addStrokes(&glyph, row.points, 0, 0, doubled);
    at(row.code) = glyph;
  }
}

// The letter of a composed code, for the generated comment.
std::string letterOf(int code) {
  auto scan = [&](const auto& table) -> std::string {
    for (const auto& row : table) {
      if (row.code == code) return row.letter;
    }
    return {};
  };
  for (const std::string& name : {scan(kAccentedLetters), scan(kSignedLetters), scan(kLigatures),
                                  scan(kTurnedLetters), scan(kDrawnLetters)}) {
    if (!name.empty()) return name;
  }
  return {};
}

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
        glyph.points.emplace_back(kPenUp, 0);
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
    const int code = static_cast<int>(g) + kFirstCode;
    out << "    // " << code;
    if (code > 32 && code < 127) out << " '" << static_cast<char>(code) << "'";
    if (const std::string letter = letterOf(code); !letter.empty()) out << " " << letter;
    out << "\n   ";
    for (auto [x, y] : glyphs[g].points) {
      if (x == kPenUp) {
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
  std::vector<Glyph> small = readFont(argv[2]);
  std::vector<Glyph> sansSerif = readFont(argv[3]);
  if (small.size() != 96 || sansSerif.size() != 96) fail("a font file does not hold codes 32..127");
  addCodePage437Letters(&small, false);
  addCodePage437Letters(&sansSerif, true);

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
