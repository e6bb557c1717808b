/*
 * Writes what surrounds the pages of a job: the PJL preamble and opened session before them, the
 * closing operators after them. sessionOpen links the two functions, so the trailer closes only a
 * session that the header opened.
 */
#include "output/job_header.h"

#include <cstring>
#include <string>

#include "output/stream_writer.h"

namespace qv {

void writeJobHeader(DeviceContext& d, const char* improveOutput) {
  OutputStream& out = *d.out;
  const bool color = d.renderMode == 2 && !d.monochrome;
  // The text must match exactly; nullptr or any other text leaves both options OFF, and they can't
  // both be ON.
  const bool lessCurl = improveOutput && std::strcmp(improveOutput, "QVLessPaperCurl") == 0;
  const bool fixIntensity = improveOutput && std::strcmp(improveOutput, "QVFixIntensity") == 0;
  auto onOff = [](bool on) { return on ? "ON" : "OFF"; };

  std::string pjl;
  auto line = [&](const char* text, const char* value = "") {
    pjl += text;
    pjl += value;
    pjl += '\n';
  };
  line("@PJL ");
  // Toner save acts through the colour table and the level patterns, never here.
  line("@PJL SET ECONOMODE=", "OFF");
  line(color ? "@PJL SET RENDERMODE=COLOR" : "@PJL SET RENDERMODE=GRAYSCALE");
  line("@PJL SET COLORADAPT=", onOff(color && d.autoColor));
  line("@PJL SET LESSPAPERCURL=", onOff(lessCurl));
  line("@PJL SET FIXINTENSITYUP=", onOff(fixIntensity));
  line(d.color.fineMode == 1 ? "@PJL SET APTMODE=ON4" : "@PJL SET APTMODE=OFF");
  // These two lines are left out, not sent as OFF, when they don't apply.
  if (color) {
    if (d.color.improveGray == 1) line("@PJL SET IMPROVEGRAY=ON");
    if (d.color.enhanceBlack == 1) line("@PJL SET UCRGCRFORIMAGE=ON");
  }
  line("@PJL SET RESOLUTION=", "600");  // the fine resolution is announced by APTMODE alone
  // Has to stay the last PJL line: what follows it is read in the new language.
  line("@PJL ENTER LANGUAGE=QVPDL");

  writeUel(out);
  writeBytes(out, pjl.data(), pjl.size());
  writeStreamHeader(out, "");
  writeBeginSession(out, 0, 600, 600);
  writeOpenDataSource(out, 0, 1);
  d.sessionOpen = true;
}

void writeJobTrailer(DeviceContext& d) {
  OutputStream& out = *d.out;
  if (d.sessionOpen) {
    // Closed in the reverse of the order in which the header opened them.
    writeCloseDataSource(out);
    writeEndSession(out);
    writeUel(out);
    writeUel(out);
    d.sessionOpen = false;
  }
  // Outside the condition, so bytes still held back go out even when no session was open.
  flushOutput(out);
}

}  // namespace qv
