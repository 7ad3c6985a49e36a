// Contact sheet for the game's SVG sprites, rasterised by SDL2_image's nanosvg
// exactly as the game loads them, so what this shows is what the game will draw.
//
//   g++ -std=c++20 -O2 tools/svg_preview.cpp -o build/svg_preview
//       $(pkg-config --cflags --libs SDL2_image SDL2_ttf)
//   build/svg_preview [--cell PX] [--cols N] [--bg checker|dark|light] OUT.png FILE_OR_DIR...
//
// Each sprite is fitted into a square cell keeping its aspect ratio, over a
// checkerboard so transparent parts are visible, with its file name below.
// A file that fails to load is drawn as a red cell and reported on stderr.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  int cell = 160;
  int cols = 8;
  std::string bg = "checker";
  std::string out;
  std::vector<fs::path> files;
  fs::path root;  // common prefix stripped from labels
};

void Fill(SDL_Surface* s, SDL_Rect r, Uint32 colour) { SDL_FillRect(s, &r, colour); }

void Background(SDL_Surface* sheet, SDL_Rect r, const std::string& kind) {
  const Uint32 a = SDL_MapRGB(sheet->format, 0xCC, 0xCC, 0xCC);
  const Uint32 b = SDL_MapRGB(sheet->format, 0xF4, 0xF4, 0xF4);
  if (kind == "dark") return Fill(sheet, r, SDL_MapRGB(sheet->format, 0x30, 0x30, 0x38));
  if (kind == "light") return Fill(sheet, r, b);
  const int sq = 10;
  for (int y = 0; y < r.h; y += sq)
    for (int x = 0; x < r.w; x += sq)
      Fill(sheet, {r.x + x, r.y + y, std::min(sq, r.w - x), std::min(sq, r.h - y)}, ((x / sq + y / sq) % 2) ? a : b);
}

// Rasterise at the size that fits the cell; IMG_Load first gives the intrinsic size.
SDL_Surface* Rasterise(const fs::path& file, int box) {
  SDL_Surface* natural = IMG_Load(file.string().c_str());
  if (!natural) return nullptr;
  const double w = natural->w, h = natural->h;
  SDL_FreeSurface(natural);
  const double k = box / std::max(w, h);
  SDL_RWops* rw = SDL_RWFromFile(file.string().c_str(), "rb");
  if (!rw) return nullptr;
  SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, std::max(1, int(w * k + 0.5)), std::max(1, int(h * k + 0.5)));
  SDL_RWclose(rw);
  return s;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--cell" || a == "--cols" || a == "--bg") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--cell")
        o.cell = std::max(32, std::stoi(v));
      else if (a == "--cols")
        o.cols = std::max(1, std::stoi(v));
      else
        o.bg = v;
    } else if (o.out.empty()) {
      o.out = a;
    } else if (fs::is_directory(a)) {
      if (o.root.empty()) o.root = a;
      for (auto& e : fs::recursive_directory_iterator(a))
        if (e.is_regular_file() && e.path().extension() == ".svg") o.files.push_back(e.path());
    } else {
      o.files.push_back(a);
    }
  }
  std::sort(o.files.begin(), o.files.end());
  return !o.out.empty() && !o.files.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: %s [--cell PX] [--cols N] [--bg checker|dark|light] OUT.png FILE_OR_DIR...\n",
                 argv[0]);
    return 2;
  }
  if (SDL_Init(0) != 0 || TTF_Init() != 0) {
    std::fprintf(stderr, "SDL init failed: %s\n", SDL_GetError());
    return 1;
  }
  TTF_Font* font = TTF_OpenFont("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", 12);
  const int label = 18, pad = 6;
  const int cols = std::min<int>(o.cols, o.files.size());
  const int rows = (int(o.files.size()) + cols - 1) / cols;
  const int cw = o.cell + 2 * pad, ch = o.cell + 2 * pad + label;
  SDL_Surface* sheet = SDL_CreateRGBSurfaceWithFormat(0, cols * cw, rows * ch, 32, SDL_PIXELFORMAT_RGBA32);
  SDL_FillRect(sheet, nullptr, SDL_MapRGB(sheet->format, 0xFF, 0xFF, 0xFF));
  int failures = 0;
  for (size_t i = 0; i < o.files.size(); ++i) {
    const int x = int(i % cols) * cw, y = int(i / cols) * ch;
    SDL_Rect cell{x + pad, y + pad, o.cell, o.cell};
    Background(sheet, cell, o.bg);
    if (SDL_Surface* s = Rasterise(o.files[i], o.cell)) {
      SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
      SDL_Rect dst{cell.x + (o.cell - s->w) / 2, cell.y + (o.cell - s->h) / 2, s->w, s->h};
      SDL_BlitSurface(s, nullptr, sheet, &dst);
      SDL_FreeSurface(s);
    } else {
      ++failures;
      std::fprintf(stderr, "cannot load %s: %s\n", o.files[i].string().c_str(), IMG_GetError());
      Fill(sheet, cell, SDL_MapRGB(sheet->format, 0xE0, 0x30, 0x30));
    }
    if (font) {
      // Label by the path below the first folder given, else by the file name.
      fs::path rel = o.root.empty() ? fs::path() : fs::relative(o.files[i], o.root);
      std::string name =
          (rel.empty() || *rel.begin() == "..") ? o.files[i].stem().string() : rel.replace_extension().string();
      if (name.size() > 26) name = "..." + name.substr(name.size() - 23);
      SDL_Surface* t = TTF_RenderUTF8_Blended(font, name.c_str(), SDL_Color{0x20, 0x20, 0x20, 0xFF});
      if (t) {
        SDL_Rect dst{x + pad, y + pad + o.cell + 2, t->w, t->h};
        SDL_BlitSurface(t, nullptr, sheet, &dst);
        SDL_FreeSurface(t);
      }
    }
  }
  const int rc = IMG_SavePNG(sheet, o.out.c_str());
  SDL_FreeSurface(sheet);
  if (font) TTF_CloseFont(font);
  TTF_Quit();
  SDL_Quit();
  if (rc != 0) {
    std::fprintf(stderr, "cannot write %s: %s\n", o.out.c_str(), IMG_GetError());
    return 1;
  }
  std::printf("%zu sprites, %d failed -> %s\n", o.files.size(), failures, o.out.c_str());
  return failures ? 1 : 0;
}
