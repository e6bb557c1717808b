#pragma once
// rastertoqvpdl: the CUPS raster filter. CUPS runs it as
//
//   rastertoqvpdl job user title copies options [file]
//
// with CUPS raster pages in the file or on standard input; the printer job goes
// to standard output. Every setting comes from the first page header, where
// the PPD's choices put them: neither the copies argument nor the options
// argument is read, since both can say other than what CUPS did (copies that
// pdftopdf already made, a colour mode the PPD mapped to another choice), and
// the PPD is never opened.
namespace qv {

// The exit status: 0 when the whole job was written (or a termination request
// ended it as the job format says), 1 on any failure, reported in one "ERROR:"
// line.
int runRasterFilter(int argc, char** argv);

}  // namespace qv
