// Removed once the job language sources land.
namespace joblang_placeholder { int unused = 0; }
