#pragma once
// The inspector's reports of a checked job: a short text for people and JSON
// for scripts and tests. Each report is made of a head, one piece per page and
// a tail, so that a long job can be reported a page at a time.
#include <cstddef>
#include <string>

#include "inspect/job_reader.h"

namespace qv {

// The PJL settings, then per page its sheet, copy count and image, and per
// plane its blocks, inked rows and ink coverage. The head of a cancelled job
// says where it was cut; its pages are those whole before the cut.
std::string formatSummary(const JobInfo& job);
std::string summaryHead(const JobInfo& job, std::size_t pageCount);
std::string summaryPage(const PageInfo& page, std::size_t number);  // from 1

// Where a cancelled job was cut: "inside page 3", "between pages", "before
// its first page".
std::string cancelledWhere(const JobInfo& job);

// The same as one JSON object.
std::string formatJson(const JobInfo& job);
std::string jsonHead(const JobInfo& job);
std::string jsonPage(const PageInfo& page, std::size_t number);
std::string jsonTail(std::size_t pageCount);

}  // namespace qv
