// Placeholder until the library has its first source.
namespace zorel::ui {}
