// Damaged jobs: each fault is reported with its offset, and no input, however
// cut or flipped, crashes the reader or passes a broken block.
#include <gtest/gtest.h>

#include <functional>

#include "inspect/job_builder.h"
#include "inspect/job_reader.h"

namespace qv {
namespace {

using test::Bytes;
using test::JobBuilder;

// One page with C rows 0-2 and K rows 5-6 (two blocks), then the trailer.
struct BaseJob {
  // Offsets recorded here (pages, imageAt, endPageAt) describe the job as built. A damage that
  // inserts or erases bytes shifts what lies after that point, so later offsets must be corrected
  // by hand.
  JobBuilder b;
  Bytes job;
  test::BlockPlace c, k;
  BaseJob() {
    // At one bit per pixel, 1248 pixels make the 156 bytes of each row below.
    b.header().beginPage().beginImage(1248, 40);
    b.rows(kPlaneC, 0, {Bytes(156, 0x5A), Bytes(156, 0xA5), Bytes(156, 0x3C)});
    // The builder overwrites last with every block, so the place of the C block is copied before
    // the K block is sent.
    c = b.last;
    b.rows(kPlaneK, 5, {Bytes(156, 0xFF), Bytes(156, 0x81)});
    k = b.last;
    b.endPage().trailer();
    job = b.bytes();
  }
};

// Puts the bytes in front of the one at the given offset, so the first inserted byte then stands
// at that offset itself.
void insertAt(Bytes& job, std::size_t at, const Bytes& bytes) {
  job.insert(job.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
}

// Removes n bytes from the offset on; the range must lie within the job. What followed it then
// begins at the same offset, which is why several cases report the place of the erasure.
void eraseAt(Bytes& job, std::size_t at, std::size_t n) {
  job.erase(job.begin() + static_cast<std::ptrdiff_t>(at),
            job.begin() + static_cast<std::ptrdiff_t>(at + n));
}

// Sets the checksum of the block at [at, at + size) again after a change.
void fixBlock(Bytes& job, std::size_t at, std::size_t size) {
  // Works on a copy, because fixChecksum sums a whole vector and sets its last byte. Only that
  // byte goes back into the job, so size must count the checksum too.
  Bytes block(job.begin() + static_cast<std::ptrdiff_t>(at),
              job.begin() + static_cast<std::ptrdiff_t>(at + size));
  test::fixChecksum(block);
  job[at + size - 1] = block.back();
}

// One fault in the table: how to make it, where the reader must report it and what it must say.
// The function may edit the base job or replace it with one built anew; the offset always refers
// to the job it leaves behind.
struct Damage {
  const char* name;
  // Damages base.job and returns the offset at which the fault must be reported.
  std::function<std::size_t(BaseJob&)> apply;
  // Only a part of the error text is compared, so the wording around it may change.
  const char* message;
};

TEST(DamagedJob, EachFaultIsReportedAtItsOffset) {
  const Damage cases[] = {
      {"flipped byte in a block's row",
       [](BaseJob& j) {
         // Byte 20 lies past the 14 header bytes and the 2 length bytes, in the first row's entry.
         // The checksum is left alone, so the fault shows at the block's last byte, not at the
         // flipped one.
         j.job[j.c.block + 20] ^= 0x10;
         return j.c.block + j.c.size - 1;
       },
       "checksum"},
      {"wrong checksum",
       [](BaseJob& j) {
         ++j.job[j.k.block + j.k.size - 1];
         return j.k.block + j.k.size - 1;
       },
       "checksum"},
      {"truncated inside the image",
       [](BaseJob& j) {
         // The cut falls just before EndImage, so each block is whole and only the end of the
         // image is lacking.
         j.job.resize(j.b.endPageAt);
         return j.b.endPageAt;
       },
       "input ends inside an image"},
      {"truncated inside a value",
       [](BaseJob& j) {
         j.job.resize(j.b.endPageAt + 3);  // EndImage, then C1 01 of PageCopies
         return j.b.endPageAt + 1;
       },
       "uint16 value runs past the end"},
      {"truncated inside a block",
       [](BaseJob& j) {
         j.job.resize(j.k.block + 10);
         return j.k.data;
       },
       "embedded data of"},
      {"closing UEL missing",
       [](BaseJob& j) {
         eraseAt(j.job, j.job.size() - 9, 9);
         // The size is taken after the erase, so the expected offset is the new end of the input.
         return j.job.size();
       },
       "input ends after the first closing UEL"},
      {"unknown tag",
       [](BaseJob& j) {
         insertAt(j.job, j.b.imageAt, {0x70});
         return j.b.imageAt;
       },
       "unknown tag 0x70"},
      {"unknown attribute id",
       [](BaseJob& j) {
         j.job[j.b.endPageAt + 5] = 0x99;  // EndImage, C1 01 00 F8, id
         return j.b.endPageAt + 5;
       },
       "unknown attribute id 0x99"},
      {"attribute before the wrong operator",
       [](BaseJob& j) {
         insertAt(j.job, j.b.pages[0], {0xC0, 0x00, 0xF8, 0x62});
         return j.b.pages[0];
       },
       "attribute ColorDepth is not taken by BeginPage"},
      {"attribute of the wrong type",
       [](BaseJob& j) {
         // StartLine as a ubyte: C0 00 F8 6D in place of C1 00 00 F8 6D.
         const std::size_t at = j.c.readImage - 19;
         // Dropping one byte and setting the tag to C0 turns the five-byte uint16 attribute into a
         // well-formed ubyte one, so only its type is wrong. The 19 bytes before ReadImage are its
         // attributes: 5 + 5 + 4 + 5.
         eraseAt(j.job, at, 1);
         j.job[at] = 0xC0;
         return at;
       },
       "StartLine of ReadImage must be uint16, not ubyte"},
      {"array length past the end",
       [](BaseJob& j) {
         insertAt(j.job, j.b.pages[0], {0xC8, 0xC1, 0xFF, 0xFF, 0x41});
         return j.b.pages[0];
       },
       "ubyte_array of 65535 values runs past the end"},
      {"embedded length past the end",
       [](BaseJob& j) {
         if (j.job[j.k.data] == 0xFA) {
           // The long form has a four-byte little-endian length after its tag, so this sets the
           // top byte and claims about 2 GB.
           j.job[j.k.data + 4] = 0x7F;
         } else {
           j.job[j.k.data + 1] = 0xFF;  // the short form, with less than 255 bytes left
         }
         return j.k.data;
       },
       "runs past the end of the input"},
      {"block length disagrees",
       [](BaseJob& j) {
         // Byte 11 is the low byte of the big-endian blockLength at 8-11. The checksum is set
         // again so that the length is the only fault, and the offset is the start of the field.
         j.job[j.k.block + 11] += 4;
         fixBlock(j.job, j.k.block, j.k.size);
         return j.k.block + 8;
       },
       "blockLength"},
      {"row count differs from BlockHeight",
       [](BaseJob& j) {
         // The header now claims 2 rows while BlockHeight and the entries still give 3. With the
         // sum made right again, the difference in the count is what must be found.
         j.job[j.c.block + 7] = 2;
         fixBlock(j.job, j.c.block, j.c.size);
         return j.c.block + 6;
       },
       "differs from BlockHeight 3"},
      {"BlockHeight 0",
       [](BaseJob& j) {
         const std::size_t at = j.k.readImage - 14;  // the value of C1 02 00 F8 63
         // The value is little-endian, so its low byte follows the tag; the high byte is 0
         // already, and 2 becomes 0.
         j.job[at + 1] = 0;
         return at;
       },
       "BlockHeight 0"},
      {"coding scheme of the other resolution",
       [](BaseJob& j) {
         // Scheme, period and unit bits change together to the values of a fine block, 12, 0 and
         // 0. The header then agrees with itself and only disagrees with the resolution of the
         // image.
         j.job[j.k.block + 1] = 12;
         j.job[j.k.block + 2] = 0;
         j.job[j.k.block + 3] = 0;
         fixBlock(j.job, j.k.block, j.k.size);
         return j.k.block + 1;
       },
       "codingScheme 12 where the image needs 4"},
      {"plane number out of range",
       [](BaseJob& j) {
         j.job[j.k.readImage - 4] = 4;  // C1 04 00 F8 81
         return j.k.readImage - 5;
       },
       "plane number 4"},
      {"row that does not decode",
       [](BaseJob& j) {
         // A left-over byte after the K row's codes, framed and summed correctly.
         Bytes coded = test::codeRow(kPlaneK, false, Bytes(156, 0xFF));
         const std::size_t n = coded.size();
         coded.push_back(0x00);
         const Bytes block = test::blockOf(kPlaneK, false, 156, {coded});
         JobBuilder b;
         b.header().beginPage().beginImage(1248, 40).readImage(kPlaneK, 9, 1, block);
         b.endPage().trailer();
         j.job = b.bytes();
         // The offset skips 14 header bytes, the 2 bytes of the entry's length and the n valid
         // code bytes, which leads to the extra byte.
         return b.last.block + 16 + n;
       },
       "page row 9 of plane K"},
      {"page row given twice",
       [](BaseJob& j) {
         JobBuilder b;
         b.header().beginPage().beginImage(1248, 40);
         // The first block gives page rows 2 and 3, the second gives row 3 again. The fault lies
         // at the second block's first entry, 14 bytes in.
         b.rows(kPlaneM, 2, {Bytes(156, 1), Bytes(156, 2)}).rows(kPlaneM, 3, {Bytes(156, 3)});
         b.endPage().trailer();
         j.job = b.bytes();
         return b.last.block + 14;
       },
       "page row 3 of plane M given twice"},
      {"ReadImage without its data",
       [](BaseJob& j) {
         // Takes out the tag, the length and the block together, so the byte now at this offset is
         // the EndImage that followed.
         eraseAt(j.job, j.k.data, j.k.block + j.k.size - j.k.data);
         return j.k.data;
       },
       "ReadImage is not followed by its embedded data"},
      {"EndPage before EndImage",
       [](BaseJob& j) {
         eraseAt(j.job, j.b.endPageAt, 1);
         // Without EndImage the five bytes of PageCopies come first, so EndPage stands 5 bytes on.
         return j.b.endPageAt + 5;
       },
       "EndPage before the page's EndImage"},
      {"BeginPage before the data source",
       [](BaseJob& j) {
         eraseAt(j.job, j.b.pages[0] - 9, 9);  // C0 00 F8 88 C0 01 F8 82 48
         // The page's attributes move up by the 9 erased bytes, and the BeginPage operator comes
         // 30 bytes after their start. The fault is reported at the operator, not at its
         // attributes.
         return j.b.pages[0] - 9 + 30;
       },
       "BeginPage out of place: before OpenDataSource"},
      {"value without an attribute",
       [](BaseJob& j) {
         insertAt(j.job, j.b.imageAt, {0xC0, 0x01});
         return j.b.imageAt;
       },
       "value without an attribute identifier"},
      {"bytes after the end",
       [](BaseJob& j) {
         j.job.push_back(0x0A);
         return j.job.size() - 1;
       },
       "1 bytes after the job's closing UELs"},
      {"no UEL at the start",
       [](BaseJob& j) {
         j.job[0] = '@';
         return std::size_t{0};
       },
       "does not begin with the UEL"},
      {"CR LF in the PJL",
       [](BaseJob& j) {
         insertAt(j.job, 14, {'\r'});  // "@PJL " ends at 14
         return std::size_t{14};
       },
       "CR"},
      {"another language",
       [](BaseJob& j) {
         const std::string line = "@PJL ENTER LANGUAGE=QVPDL\n";
         // The search has to find the line, since its result is used unchecked. The language name
         // starts 20 characters in, but the error points to the start of the line.
         const auto at = std::search(j.job.begin(), j.job.end(), line.begin(), line.end());
         *(at + 20) = 'X';
         return static_cast<std::size_t>(at - j.job.begin());
       },
       "enters the language \"XVPDL\""},
      {"stream header",
       [](BaseJob& j) {
         const std::string line = ") QUORVEL";
         const auto at = std::search(j.job.begin(), j.job.end(), line.begin(), line.end());
         *(at + 17) = '2';
         return static_cast<std::size_t>(at - j.job.begin());
       },
       "stream header"},
      {"little-endian binding only",
       [](BaseJob& j) {
         j.job[j.b.pages[0] - 4] = 0;  // DataOrg's value: C0 01 F8 82 48
         return j.b.pages[0] - 5;
       },
       "DataOrg 0"},
      {"plane table of the other resolution",
       [](BaseJob& j) {
         // Counts back from BeginImage over PageCopies (5 bytes) and the table's attribute id (2)
         // to the array: a tag, a three-byte length and 23 values of 2 bytes, 50 in all.
         const std::size_t table = j.b.imageAt - 5 - 2 - 50;  // PageCopies, F8 81, the array
         j.job[table + 4 + 2 * 6] = 12;                       // K's coding scheme
         return table;
       },
       "plane table value 6 is 12"},
  };
  for (const Damage& d : cases) {
    // Every case gets a fresh job, as the damage changes it in place.
    BaseJob j;
    JobInfo info;
    InspectError error;
    // Shows that the job is valid before the damage, so that the failure below can only come from
    // it.
    ASSERT_TRUE(inspectJob(j.job, info, error)) << "base job: " << error.what;
    const std::size_t offset = d.apply(j);
    EXPECT_FALSE(inspectJob(j.job, info, error)) << d.name;
    EXPECT_EQ(error.offset, offset) << d.name << ": " << error.what;
    EXPECT_NE(error.what.find(d.message), std::string::npos) << d.name << ": " << error.what;
  }
}

// A small job with blocks of two planes at both resolutions.
Bytes smallJob(bool fine) {
  JobBuilder b(fine);
  b.header().beginPage().beginImage(32, 3);
  // A fine row has four bits per pixel, a normal one a single bit: 32 pixels take 16 or 4 bytes.
  const uint32_t e = fine ? 16 : 4;
  b.rows(kPlaneC, 0, {Bytes(e, 0x12), Bytes(e, 0xF0)}).rows(kPlaneK, 2, {Bytes(e, 0x88)});
  b.endPage().trailer();
  return b.bytes();
}

// Cuts the job at each length from 0 to one byte short of whole. The offset may equal n, which
// means the end of the input, but may not lie beyond it.
TEST(DamagedJob, EveryTruncationIsAnErrorWithinTheInput) {
  for (bool fine : {false, true}) {
    const Bytes job = smallJob(fine);
    JobInfo info;
    InspectError error;
    ASSERT_TRUE(inspectJob(job, info, error)) << error.what;
    for (std::size_t n = 0; n < job.size(); ++n) {
      const Bytes cut(job.begin(), job.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_FALSE(inspectJob(cut, info, error)) << "cut at " << n;
      EXPECT_LE(error.offset, n) << "cut at " << n;
      EXPECT_FALSE(error.what.empty());
    }
  }
}

TEST(DamagedJob, EveryChangedByteOfABlockIsCaught) {
  for (bool fine : {false, true}) {
    JobBuilder b(fine);
    b.header().beginPage().beginImage(64, 8);
    const uint32_t e = fine ? 32 : 8;
    b.rows(kPlaneM, 1, {Bytes(e, 0x12), Bytes(e, 0x00), Bytes(e, 0xFE), Bytes(e, 0x47)});
    const test::BlockPlace block = b.last;
    b.endPage().trailer();
    const Bytes job = b.bytes();
    // Starts at the embedded data tag, so the tag and the length are changed as well as the block.
    for (std::size_t at = block.data; at < block.block + block.size; ++at) {
      // Changing one byte of the block by any of these masks moves its sum modulo 256, so no
      // single change can cancel out.
      for (uint8_t flip : {0x01, 0x80, 0xFF}) {
        Bytes bad = job;
        bad[at] ^= flip;
        JobInfo info;
        InspectError error;
        EXPECT_FALSE(inspectJob(bad, info, error))
            << (fine ? "fine" : "normal") << ", byte " << at - block.block << " ^ " << int{flip};
        EXPECT_LE(error.offset, bad.size());
      }
    }
  }
}

TEST(DamagedJob, NoChangedByteAnywhereCrashes) {
  const Bytes job = smallJob(false);
  for (std::size_t at = 0; at < job.size(); ++at) {
    // Some changes leave a valid job, for instance a 0x00 written over a zero. The result itself
    // is therefore not asserted; only a failure must carry a message and an offset within the
    // input.
    for (int v : {0x00, 0x41, 0xB1, 0xC2, 0xC8, 0xFA, 0xFF}) {
      Bytes bad = job;
      bad[at] = static_cast<uint8_t>(v);
      JobInfo info;
      InspectError error;
      if (!inspectJob(bad, info, error)) {
        EXPECT_LE(error.offset, bad.size());
        EXPECT_FALSE(error.what.empty());
      }
    }
  }
}

}  // namespace
}  // namespace qv
