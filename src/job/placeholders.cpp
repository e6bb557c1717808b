/*
 * Neither function reads or changes the job context it is given.
 */
#include "job/placeholders.h"

namespace qv {

int loadJobDitherTables(JobContext&, int, int) {
  return 0;
}
void freeJobDitherTables(JobContext&) {}

}  // namespace qv
