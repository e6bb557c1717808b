// qvpdl-printer-app: a driverless IPP Everywhere printer application for the
// family's nine models.
#include "app/pappl_adapter.h"

int main(int argc, char* argv[]) {
  return qv::app::runMainloop(argc, argv);
}
