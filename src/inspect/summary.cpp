/*
 * Builds the text and JSON reports of a job as strings, from the job and page records alone, and
 * keeps no state between calls. formatSummary and formatJson join the same pieces that a caller
 * can ask for one at a time. For JSON the pieces must be joined in order, head, pages numbered
 * from 1, then tail, because the head leaves the pages array open, each later page brings its own
 * leading comma, and the tail closes what is open.
 */
#include "inspect/summary.h"

#include <cstdio>

namespace qv {
namespace {

// Prints the value as it is, without scaling it or adding a sign: 3.14159 with 2 digits gives
// 3.14. JSON can therefore use the result as a bare number.
std::string percent(double value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string sides(const PageInfo& p) {
  if (!p.duplex) return "simplex";
  // The mode counts only for a duplex page, and any value other than 0x81 reads as no tumble.
  return p.duplexPageMode == 0x81 ? "duplex, tumble" : "duplex, no tumble";
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

std::string cancelledWhere(const JobInfo& job) {
  // pagesEnded counts finished pages, so the cut page is the next one: with 4 ended, it is page 5.
  // This is tested first, so a cut within the first page says page 1 and not that no page had
  // begun.
  if (job.cancelledInPage) return "inside page " + std::to_string(job.pagesEnded + 1);
  return job.pagesEnded == 0 ? "before its first page" : "between pages";
}

// The page count comes from the caller and not from job.pages, so the head does not depend on the
// pages being held there.
std::string summaryHead(const JobInfo& job, std::size_t pageCount) {
  std::string s = "job: " + std::to_string(job.bytes) + " bytes, " + std::to_string(pageCount) +
                  (pageCount == 1 ? " page" : " pages");
  if (job.cancelled) {
    s += ", cancelled " + cancelledWhere(job) + " (at offset " + std::to_string(job.cancelledAt) +
         ", then the cancel's zero bytes and trailer)";
  }
  s += "\n";
  s += "PJL:";
  for (const auto& [key, value] : job.settings) s += " " + key + "=" + value;
  s += "\n";
  return s;
}

std::string summaryPage(const PageInfo& p, std::size_t number) {
  std::string s = "page " + std::to_string(number) + ": source " + p.mediaSourceName + ", size " +
                  p.mediaSizeName + ", type " + p.mediaType + ", " + sides(p) + ", copies " +
                  std::to_string(p.copies) +
                  (p.turned() ? ", turned (sent bottom-up, drawn upright)" : "") + "\n";
  // A page without an image ends here, and its planes are not looked at.
  if (!p.hasImage) return s + "  no image\n";
  s += "  image " + std::to_string(p.sourceWidth) + " x " + std::to_string(p.sourceHeight) +
       (p.colorDepth == 1 ? ", 4 bits per pixel, " : ", 1 bit per pixel, ") +
       (p.colorJob ? "colour" : "monochrome") + ", " + std::to_string(p.imageRows) + " rows\n";
  // The list fixes the order of the report, whatever the planes' numbers are. A plane without
  // blocks is listed too, with 0 blocks.
  for (int n : {kPlaneC, kPlaneM, kPlaneY, kPlaneK}) {
    const PlaneImage& plane = p.planes[n];
    s += std::string("  ") + planeLetter(n) + ": " + std::to_string(plane.blocks) +
         (plane.blocks == 1 ? " block, " : " blocks, ") + std::to_string(plane.inkedRows) +
         " inked rows, coverage " + percent(plane.coverage, 2) + "%\n";
  }
  return s;
}

std::string formatSummary(const JobInfo& job) {
  std::string s = summaryHead(job, job.pages.size());
  for (std::size_t i = 0; i < job.pages.size(); ++i) s += summaryPage(job.pages[i], i + 1);
  return s;
}

std::string jsonHead(const JobInfo& job) {
  // valid is simply the opposite of cancelled; nothing else is weighed here.
  std::string s = std::string("{\n  \"valid\": ") + (job.cancelled ? "false" : "true") + ",\n";
  s += std::string("  \"cancelled\": ") + (job.cancelled ? "true" : "false") + ",\n";
  if (job.cancelled) {
    s += "  \"cancelledAt\": " + std::to_string(job.cancelledAt) + ",\n";
    // Coarser than cancelledWhere: a cut before the first page also reads "between pages" here.
    s += "  \"cancelledIn\": " + jsonString(job.cancelledInPage ? "page" : "between pages") + ",\n";
  }
  s += "  \"bytes\": " + std::to_string(job.bytes) + ",\n";
  s += "  \"pjl\": [";
  for (std::size_t i = 0; i < job.pjl.size(); ++i) {
    // The separator goes before each item but the first, so an empty list comes out as [] with no
    // stray comma.
    s += (i ? ", " : "") + jsonString(job.pjl[i]);
  }
  s += "],\n  \"settings\": {";
  for (std::size_t i = 0; i < job.settings.size(); ++i) {
    s += (i ? ", " : "") + jsonString(job.settings[i].first) + ": " +
         jsonString(job.settings[i].second);
  }
  s += "},\n  \"language\": " + jsonString(job.language) + ",\n";
  s += "  \"session\": {\"measure\": " + std::to_string(job.measure) + ", \"unitsPerMeasure\": [" +
       std::to_string(job.unitsX) + ", " + std::to_string(job.unitsY) + "]},\n";
  return s + "  \"pages\": [";
}

std::string jsonPage(const PageInfo& p, std::size_t number) {
  // The comma between two pages is written by the later one, so no piece needs to know whether
  // another follows. A first page numbered other than 1 would put a comma right after the opening
  // bracket.
  std::string s = number > 1 ? ",\n    {" : "\n    {";
  s += "\"offset\": " + std::to_string(p.offset);
  s += ", \"mediaSource\": " + std::to_string(p.mediaSource) +
       ", \"mediaSourceName\": " + jsonString(p.mediaSourceName);
  // mediaSize changes its JSON type: a string when the job gave the size by name, otherwise a
  // number with the name in a key of its own. A script reading it must accept both.
  if (p.mediaSizeIsName) {
    s += ", \"mediaSize\": " + jsonString(p.mediaSizeName);
  } else {
    s += ", \"mediaSize\": " + std::to_string(p.mediaSize) +
         ", \"mediaSizeName\": " + jsonString(p.mediaSizeName);
  }
  s += ", \"mediaType\": " + jsonString(p.mediaType);
  s += std::string(", \"duplex\": ") + (p.duplex ? "true" : "false");
  // This key is left out for a simplex page, while vendorFlag below is always there and null when
  // the page has none.
  if (p.duplex) s += ", \"duplexPageMode\": " + std::to_string(p.duplexPageMode);
  s += ", \"orientation\": " + std::to_string(p.orientation);
  s += ", \"vendorFlag\": " + (p.hasVendorFlag ? std::to_string(p.vendorFlag) : "null");
  s += std::string(", \"turned\": ") + (p.turned() ? "true" : "false");
  s += ", \"origin\": [" + std::to_string(p.originX) + ", " + std::to_string(p.originY) + "]";
  s += ", \"copies\": " + std::to_string(p.copies);
  // The image is null and the planes key is missing altogether, so a reader must test image before
  // it looks for planes.
  if (!p.hasImage) return s + ", \"image\": null}";
  s += ",\n     \"image\": {\"colorDepth\": " + std::to_string(p.colorDepth) +
       ", \"bitsPerPixel\": " + (p.colorDepth == 1 ? "4" : "1") +
       ", \"color\": " + (p.colorJob ? "true" : "false") +
       ", \"sourceWidth\": " + std::to_string(p.sourceWidth) +
       ", \"sourceHeight\": " + std::to_string(p.sourceHeight) + ", \"destinationSize\": [" +
       std::to_string(p.destinationWidth) + ", " + std::to_string(p.destinationHeight) +
       "], \"rows\": " + std::to_string(p.imageRows) +
       ", \"copies\": " + std::to_string(p.imageCopies) + "},\n     \"planes\": {";
  // A flag is needed because n is the plane's number, not its position in the list.
  bool first = true;
  for (int n : {kPlaneC, kPlaneM, kPlaneY, kPlaneK}) {
    const PlaneImage& plane = p.planes[n];
    s += first ? "" : ", ";
    first = false;
    s += std::string("\"") + planeLetter(n) + "\": {\"number\": " + std::to_string(n) +
         ", \"blocks\": " + std::to_string(plane.blocks) +
         ", \"rows\": " + std::to_string(plane.rowsGiven) +
         ", \"inkedRows\": " + std::to_string(plane.inkedRows) +
         ", \"ink\": " + std::to_string(plane.ink) +
         ", \"coverage\": " + percent(plane.coverage, 6) + "}";
  }
  return s + "}}";
}

std::string jsonTail(std::size_t pageCount) {
  // Without pages the array closes on the line that opened it, giving [].
  return pageCount == 0 ? "]\n}\n" : "\n  ]\n}\n";
}

std::string formatJson(const JobInfo& job) {
  std::string s = jsonHead(job);
  for (std::size_t i = 0; i < job.pages.size(); ++i) s += jsonPage(job.pages[i], i + 1);
  return s + jsonTail(job.pages.size());
}

}  // namespace qv
