/*
 * Keeps finished catalogue texts per restaurant, each set tied to one catalogue version.
 * CatalogueText looks under the restaurant's mutex, builds on a miss with the mutex released, lets
 * DropOutdated clear stale sets, then locks again to store the result.
 */
#include "api/CatalogueTexts.h"

#include "base/CodePage.h"
#include "store/CatalogueVersion.h"
#include "store/PerRestaurant.h"
#include "store/RestaurantScope.h"

#include <map>
#include <mutex>

namespace {

struct TRestaurantTexts {
    std::mutex Mutex;
    uint64_t Version = 0;
    std::map<std::string, TAnswerText::TPiece> Texts;
};

TPerRestaurant<TRestaurantTexts>& Restaurants() {
    // Never deleted, so threads still running at exit find it alive.
    static TPerRestaurant<TRestaurantTexts>* const restaurants = new TPerRestaurant<TRestaurantTexts>();
    return *restaurants;
}

void DropOutdated() {
    for (auto& [hash, restaurant] : Restaurants().All()) {
        const uint64_t version = CatalogueVersion(hash);
        // The caller must hold no restaurant's mutex here, as std::mutex cannot be locked twice by
        // one thread.
        std::lock_guard<std::mutex> lock(restaurant->Mutex);
        if (restaurant->Version < version) restaurant->Texts.clear();
    }
}

}  // namespace

TAnswerText::TPiece CatalogueText(const std::string& aHash, const std::string& aKey, uint64_t aVersion,
                                  const std::function<std::string()>& aBuild) {
    TRestaurantTexts& restaurant = Restaurants().Of(aHash);
    {
        std::lock_guard<std::mutex> lock(restaurant.Mutex);
        if (restaurant.Version < aVersion) {
            restaurant.Texts.clear();
            restaurant.Version = aVersion;
        }
        if (restaurant.Version == aVersion)
            if (auto it = restaurant.Texts.find(aKey); it != restaurant.Texts.end()) return it->second;
    }
    auto text = std::make_shared<const std::string>(Utf8ToAnsi(aBuild()));
    DropOutdated();
    std::lock_guard<std::mutex> lock(restaurant.Mutex);
    // The version may have moved during the build: a text built at 5 is not kept once the
    // restaurant stands at 6.
    if (restaurant.Version == aVersion) restaurant.Texts[aKey] = text;
    return text;
}

TAnswerText::TPiece CatalogueText(const std::string& aKey, const std::function<std::string()>& aBuild) {
    const std::string hash = TRestaurantScope::CurrentHash();
    return CatalogueText(hash, aKey, CatalogueVersion(hash), aBuild);
}
