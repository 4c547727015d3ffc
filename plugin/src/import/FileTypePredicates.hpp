#pragma once

#include "models/MetaFile.hpp"

// The roles of a package's files, told by their Type compared whole and without regard to case. A File
// without Type has no role.
bool IsDiffuseTexture(const veltrano::models::File* file);
bool IsAlbedoTexture(const veltrano::models::File* file);
bool IsAoTexture(const veltrano::models::File* file);
bool IsAlphaTexture(const veltrano::models::File* file);
bool IsNormalTexture(const veltrano::models::File* file);
bool IsVectorHatch(const veltrano::models::File* file);
