// Common base of the engine client and its port objects; it has no members.
#pragma once

class CXSGlobal
{};
