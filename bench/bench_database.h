#pragma once
// The service database of the subscription benchmarks: a service "Bench"
// whose resource "items" holds one object with an integer "value".

#include <memory>
#include <string>

#include "JSONDataCache/JSONDataCache.h"

namespace bench {

/// The database, served on `port` (the port selects the service).
struct Database {
    explicit Database(unsigned short port) {
        using namespace Nubo::DBData;
        Poco::SharedPtr<Service> service = new Service;
        service->setName("Bench");
        service->generateId();
        service->setPort(port);
        Poco::SharedPtr<Resource> resource(new Resource(*service));
        resource->setName("items");
        resource->generateId();
        Poco::SharedPtr<Element> element = new Element(*resource);
        element->setName("item");
        Element::AttributeMap attributes;
        for (const char* name : {"id", "name", "uri"}) attributes[name] = new Attribute(name, String, false);
        attributes["value"] = new Attribute("value", Integer, false);
        element->setAttributes(std::move(attributes));
        Endpoint get;
        get.setGet(true);
        element->setEndpoints(Endpoint::List{get});
        resource->setElement(element);
        resource->setEndpoints(Endpoint::List{get});
        service->addResource(resource);
        services["Bench"] = service;
        db.reset(new Nubo::JSONDataCache::JSONDataCache(services));
        XObject object(nullptr);
        db->insertXObject("Bench", "items", object);
        uuid = object.getUUID();
    }

    /// On the database's worker only: the object's "value" becomes `value`.
    void setValue(long value) {
        using namespace Nubo::DBData;
        Poco::SharedPtr<XObject> object = db->selectXObject(uuid, 0);
        AttributeValue attribute(*db->getObjectCache().get(object->getDBID())->getValue("value"));
        attribute.setValue(Poco::Dynamic::Var(value), false);
        db->updateCacheAttributeValueById(attribute, false);
    }

    Nubo::JSONDataCache::JSONDataCache::ServiceMap services;
    std::unique_ptr<Nubo::JSONDataCache::JSONDataCache> db;
    std::string uuid;
};

}  // namespace bench
