/*
 * Ties the content names of the render components to their classes and adds a World setup step
 * that registers the asset loaders.
 */
#include "engine/render/Camera.h"
#include "engine/render/Light.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/ParticleSystem.h"
#include "engine/render/RenderEnvironment.h"
#include "engine/render/SkinnedMeshRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextMesh.h"
#include "engine/scene/ComponentRegistry.h"

namespace moto {

void registerRenderComponents(ComponentRegistry& r) {
  r.add<Camera>("Camera");
  r.add<MeshRenderer>("MeshRenderer");
  r.add<SkinnedMeshRenderer>("SkinnedMeshRenderer");
  r.add<Light>("Light");
  r.add<TextMesh>("TextMesh");
  r.add<ParticleSystem>("ParticleSystem");
  // Here the two names differ: content says "RenderSettings" and gets a RenderEnvironment, which
  // copies its values into the World's RenderSettings.
  r.add<RenderEnvironment>("RenderSettings");
  // Mesh, material, texture and font fields of any component load through these.
  r.addWorldSetup([](World& w) { registerRenderAssets(w); });
}

}  // namespace moto
