target_sources(voltrun_app PRIVATE Unit1.h Unit1.cpp)
