// vazuz: scans the echo areas for the operator's personal mail.
#include "run/driver.h"

int main(int argc, char** argv) {
  if (!tavo::prepare_process()) return 1;
  return tavo::run_program(argc, argv);
}
