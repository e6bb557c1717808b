#pragma once
// The few values the printer's colour tables are pinned to: the neutral axes at
// the even grid points, and the primaries and secondaries of each matching family.
// The generator builds everything else from these.
#include <array>
#include <cstdint>

namespace qv::colorgen {

using Cmyk = std::array<int, 4>;

// Neutral axis (k, k, k) for k = 0, 2, ..., 16.
using EvenAxis = std::array<Cmyk, 9>;

inline constexpr EvenAxis kAxisMixed = {{{83, 55, 65, 255},
                                         {89, 64, 72, 171},
                                         {95, 73, 80, 100},
                                         {90, 67, 76, 46},
                                         {85, 60, 71, 11},
                                         {64, 45, 51, 0},
                                         {43, 29, 31, 0},
                                         {21, 13, 15, 0},
                                         {0, 0, 0, 0}}};

// Glossy media take a little more cyan and magenta and less yellow in the greys:
// +3, +2, -5 up to mid grey, fading out towards white.
inline constexpr EvenAxis kAxisMixedGlossy = {{{86, 57, 60, 255},
                                               {92, 66, 67, 171},
                                               {98, 75, 75, 100},
                                               {93, 69, 71, 46},
                                               {88, 62, 66, 11},
                                               {66, 47, 47, 0},
                                               {45, 30, 29, 0},
                                               {22, 13, 14, 0},
                                               {0, 0, 0, 0}}};

inline constexpr EvenAxis kAxisKOnly = {{{0, 0, 0, 254},
                                         {0, 0, 0, 208},
                                         {0, 0, 0, 164},
                                         {0, 0, 0, 120},
                                         {0, 0, 0, 81},
                                         {0, 0, 0, 50},
                                         {0, 0, 0, 27},
                                         {0, 0, 0, 16},
                                         {0, 0, 0, 0}}};

inline constexpr EvenAxis kAxisNoneMixed = {{{45, 34, 40, 255},
                                             {66, 48, 54, 170},
                                             {82, 58, 65, 100},
                                             {87, 61, 69, 49},
                                             {80, 56, 63, 15},
                                             {60, 42, 47, 1},
                                             {40, 28, 31, 0},
                                             {20, 14, 16, 0},
                                             {0, 0, 0, 0}}};

inline constexpr EvenAxis kAxisNoneKOnly = {{{0, 0, 0, 255},
                                             {0, 0, 0, 224},
                                             {0, 0, 0, 192},
                                             {0, 0, 0, 160},
                                             {0, 0, 0, 128},
                                             {0, 0, 0, 96},
                                             {0, 0, 0, 64},
                                             {0, 0, 0, 32},
                                             {0, 0, 0, 0}}};

// The six full colours of the cube's rim.
struct Rim {
  Cmyk red, green, blue, cyan, magenta, yellow;
};

inline constexpr Rim kRimNormal = {{0, 205, 205, 0}, {165, 0, 240, 0}, {255, 95, 0, 0},
                                   {200, 0, 15, 0},  {15, 255, 0, 0},  {0, 0, 255, 0}};

inline constexpr Rim kRimVivid = {{0, 225, 225, 0}, {180, 0, 255, 0}, {255, 110, 0, 0},
                                  {235, 0, 0, 0},   {0, 255, 0, 0},   {0, 0, 255, 0}};

inline constexpr Rim kRimNone = {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0},
                                 {255, 0, 0, 0},   {0, 255, 0, 0},   {0, 0, 255, 0}};

}  // namespace qv::colorgen
