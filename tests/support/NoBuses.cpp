#include <cstdlib>

// In-process tests press "Avvia", which asks for a sleep lock: they get
// buses that are not there, so that they never take a real lock on the
// machine they run on.
namespace {

const bool noBuses = [] {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/voltrun-tests", 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/voltrun-tests", 1);
    return true;
}();

}
