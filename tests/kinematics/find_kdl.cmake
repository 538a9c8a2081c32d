# Orocos KDL: reference implementation for the kinematics tests only.
if(NOT TARGET PkgConfig::KDL)
  pkg_check_modules(KDL REQUIRED IMPORTED_TARGET GLOBAL orocos-kdl)
endif()
