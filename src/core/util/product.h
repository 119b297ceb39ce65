#pragma once

#include <QString>

// The product's facts, in one place at the bottom of the layers: every layer may read them.
namespace kestrix::product {

} // namespace kestrix::product

namespace kestrix {

// The program's version (the project version of the build), as shown in the title and sent
// to the update service.
QString ProgramVersion();

} // namespace kestrix

namespace kestrix::product {

// The program's name as windows and messages show it.
inline QString Name()
{
    return QStringLiteral("Kestrix");
}

// The product's web page, as the home page links it and the new-version question names it.
inline QString WebAddress()
{
    return QStringLiteral("https://www.kestrix.example/");
}

// The maker's help desk.
inline QString HelpDeskAddress()
{
    return QStringLiteral("https://www.kestrix.example/helpdesk/");
}

// The maker's own site, as the logo links it and printed pages name it.
inline QString MakerSite()
{
    return QStringLiteral("www.kestrix.aero");
}

// The maker's update service; it ends in a slash.
inline QString UpdateServiceAddress()
{
    return QStringLiteral("http://updates.kestrix.example/");
}

// False in a distribution's build (cmake -DKESTRIX_DISTRIBUTION=ON): the package manager owns
// the program's upgrades, so the update service is not asked for a newer program and the
// reader never offers one.
inline constexpr bool OffersProgramUpgrades()
{
#ifdef KESTRIX_DISTRIBUTION
    return false;
#else
    return true;
#endif
}

// The scheme the reader serves its pages under.
inline QString PageScheme()
{
    return QStringLiteral("kestrix");
}

} // namespace kestrix::product
