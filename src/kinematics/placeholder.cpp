// Removed once the kinematics sources land.
namespace kinematics_placeholder { int unused = 0; }
