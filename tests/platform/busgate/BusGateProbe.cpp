// Runs the checks before the window, as the program does before its
// application object, and prints what they left for Qt and for the
// program's own client.
#include <busgate/BusGate.h>
#include <buses/BusAddress.h>

#include <cstdio>
#include <cstdlib>

int main()
{
    BusGate::check();
    const char* forQt = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* accessibility = std::getenv("AT_SPI_BUS_ADDRESS");
    std::printf("qt=%s\natspi=%s\nclient=%s\n", forQt ? forQt : "", accessibility ? accessibility : "",
                BusAddress::of(Bus::Session).toUtf8().constData());
    return 0;
}
