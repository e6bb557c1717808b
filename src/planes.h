#pragma once
// The four colourant planes, numbered as the stream numbers them; tables that
// hold one entry per plane are indexed the same way.

namespace qv {

inline constexpr int kPlaneK = 0;
inline constexpr int kPlaneC = 1;
inline constexpr int kPlaneM = 2;
inline constexpr int kPlaneY = 3;
inline constexpr int kPlaneCount = 4;

}  // namespace qv
