#include "tests/engine/physics/PhysicsTestSupport.h"
