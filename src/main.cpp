// caskro: a casino door for bulletin-board systems.
#include "casino/driver.h"
#include "door/modem.h"
#include "platform/posix_platform.h"

int main() {
  platform::PosixPlatform posix;
  platform::InstallServices(posix.services());
  const int status = casino::RunCasinoProgram();
  door::CloseLink();
  return status;
}
