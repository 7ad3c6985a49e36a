// Scenes and templates from JSON.
//
// An object node:
//   {"name": "Back", "tag": "...", "layer": 5 | "UI", "active": true,
//    "position": [x, y, z], "rotation": [x, y, z] (degrees), "scale": [x, y, z],
//    "components": [{"type": "Button", "field": value, ...}],
//    "children": [nodes]}
// A nested template: {"template": "Level/1", ...the keys above apply to its
// root and add to it..., "overrides": {"child/path": {"active": false,
//   "position": [...], "fields": {"TypeName": {"field": value}}}}}
// A scene file: {"name": "Menu", "layers": {"8": "Rope"}, "objects": [nodes]}.
#pragma once
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "platform/field_codec.h"

namespace nest {

class Scene;

// Builds a detached tree from a node (no lifecycle calls). Throws LoadError
// naming the file and the object path.
std::unique_ptr<GameObject> BuildObject(const nlohmann::json& node, LoadContext& ctx,
                                        const std::string& parentPath = "");
// A template file, parsed and built, references resolved.
std::unique_ptr<GameObject> BuildTemplateFile(const std::string& file, const std::string& resourcePath);
// Fills a scene from its file; on error the scene is left empty.
void BuildSceneFile(const std::string& file, Scene& scene);
// Reads one component's fields from a node.
void ApplyFields(Component& c, const nlohmann::json& fields, LoadContext& ctx);

// Copies a tree, detached; references inside it are redirected to the copy.
std::unique_ptr<GameObject> CloneTree(const GameObject& src);

}  // namespace nest
