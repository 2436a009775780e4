// Names shared by the GPX writer and reader: the GPX namespaces and the
// namespace of Trelkin's own extension elements.
//
// Every sentence of a backup is kept verbatim in the <extensions> of the
// GPX element made from it, as <trelkin:sentence>, and the other lines
// before it (header comments, messages) as <trelkin:line>, in file order
// (texts escaped as EscapeVerbatim says). Lines after the last sentence are
// kept in the <extensions> of <gpx> itself. A track whose extensions hold
// <trelkin:canonical/> has points without a sentence of their own: each
// stands for the sentence made from its position, altitude and time, which
// was the source sentence exactly. An import that finds these
// elements, unchanged against the GPX data beside them, gives back those
// lines and sentences exactly.
#pragma once

#include <string_view>

namespace trelkin::gpx {

constexpr std::string_view kGpx11Namespace = "http://www.topografix.com/GPX/1/1";
constexpr std::string_view kGpx10Namespace = "http://www.topografix.com/GPX/1/0";
constexpr std::string_view kTrelkinNamespace = "https://trelkin.example/gpx/1";
constexpr std::string_view kLineElement = "line";
constexpr std::string_view kSentenceElement = "sentence";
constexpr std::string_view kCanonicalElement = "canonical";

}  // namespace trelkin::gpx
