#pragma once
// The four bikes: the street 600, a trail 250, a tourer 1200 and a patrol 900,
// each as named parts placed where its template puts them.
#include <map>
#include <memory>
#include <string>

#include "engine/render/Mesh.h"

namespace meshgen {
std::map<std::string, std::shared_ptr<moto::Mesh>> bikeParts();
}
