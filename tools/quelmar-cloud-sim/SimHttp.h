// The stand-in's HTTP face: "/api/v1/..." for the server, "/sim/..." for tests and people.
#pragma once

#include "CloudSim.h"

#include <httplib.h>

namespace cloudsim {

void InstallRoutes(httplib::Server& aServer, TCloudSim& aSim);

} // namespace cloudsim
