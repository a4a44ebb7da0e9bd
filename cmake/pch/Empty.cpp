// The source of the targets that only carry the precompiled headers (see cmake/Pch.cmake).
