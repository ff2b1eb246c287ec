// The tax-authority client: the signed request envelope, against the published examples and the
// loopback tax-authority server. Reading replies is in nav_test/replies.cpp, the taxpayer and
// transaction-status queries in nav_test/queries.cpp.
#include "tests/nav_test/fixture.h"

TEST_F(NavEnvelope, PublishedSignatureExamplesAreReproduced) {
    // The interface description's worked example.
    const std::time_t worked = utc_seconds("2017-12-30T18:25:45.000Z");
    const std::string key = "ce-8f5e-215119fa7dd621DLMRHRLH2S";
    EXPECT_EQ(nav_request_signature("TSTKFT1222564", worked, key, ""),
              "0493F2F0247A2DF076775631FFDFA8B6D39D051F4928D26426CD29895EEDB24960A23E4C6443A54806EA8B0E126A7B97"
              "940169FEADE6EE42FC99E3BE6F74AB04");
    const std::string hashes = sha3_512_hex("CREATEQWJjZDEyMzQ=") + sha3_512_hex("MODIFYRGNiYTQzMjE=");
    EXPECT_EQ(nav_request_signature("TSTKFT1222564", worked, key, hashes),
              "60BC80609EE3B8F42FE904200A49A1921A1DADA08D55319ACD40C59F626514B74EEA49011D372600A10DBCF8199D590D"
              "A9C2841D987308F2D83DAE17C2470C42");

    // The signed sample requests, each with the signing key of its comment; the submission sample
    // also signs the hash of each of its three invoice operations.
    for (const char* name : {"tokenExchange", "queryTaxpayer", "queryTransactionStatus", "manageInvoice"}) {
        SCOPED_TRACE(name);
        const Sample s = load_sample(name);
        ASSERT_EQ(s.signature.size(), 128u);
        EXPECT_EQ(s.index_hashes, s.commented_hashes);
        EXPECT_EQ(nav_request_signature(s.request_id, utc_seconds(s.timestamp), s.key, s.extra), s.signature);
    }
    EXPECT_EQ(load_sample("manageInvoice").index_hashes.size(), 3u);
}

TEST_F(NavEnvelope, SignedSamplesSentThroughTheEnvelopeAreAccepted) {
    for (const char* name : {"tokenExchange", "queryTaxpayer", "queryTransactionStatus", "manageInvoice"}) {
        SCOPED_TRACE(name);
        const Sample s = load_sample(name);
        NavFake nav(nav_data);
        ScopedEnv env(nav.env());
        nav.add_user({"lwilsmn0uqdxe6u", "sample-password", s.key, "0123456789abcdef", "11111111"});
        at(utc_seconds(s.timestamp));  // the sample's second; its milliseconds do not enter the signature

        std::string operation = s.root.substr(0, s.root.size() - 7);
        operation[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(operation[0])));
        const Json reply = nav_request(s.body, s.root, operation,
                                       {{"nav_number_formatted", s.request_id},
                                        {"request_signature_extra", s.extra},
                                        {"nav_xml_alairokulcs", s.key},
                                        {"supplier_identifier_number", "11111111"},
                                        {"nav_user_id", "lwilsmn0uqdxe6u"},
                                        {"nav_user_pwd", "sample-password"}});
        const auto calls = nav.calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].request.path, "/invoiceService/v3/" + operation);
        EXPECT_EQ(calls[0].request.header("Content-Type"), "application/xml");
        EXPECT_EQ(calls[0].request_signature, s.signature);
        EXPECT_EQ(calls[0].request_id, s.request_id);
        EXPECT_EQ(calls[0].timestamp, s.timestamp.substr(0, 19) + ".000Z");
        if (operation == "manageInvoice") {
            // Signature and user passed; the sample's exchange token was never issued here.
            EXPECT_EQ(calls[0].error_code, "INVALID_EXCHANGE_TOKEN");
            EXPECT_EQ(xml_tag_value(reply["xml"].string_value(), "funcCode"), "ERROR");
        } else {
            EXPECT_EQ(calls[0].error_code, "") << calls[0].error_message;
            EXPECT_EQ(xml_tag_value(reply["xml"].string_value(), "funcCode"), "OK");
        }
    }
}

TEST_F(NavEnvelope, EnvelopeText) {
    FakeServer server;
    server.route("POST", "/invoiceService/v3/*", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<r><ns2:funcCode>OK</ns2:funcCode></r>", "application/xml");
    });
    ScopedEnv env("TAVRIN_NAV_URL", server.url() + "/");
    // The times are UTC whatever the local zone.
    ScopedZone zone("Asia/Tokyo");
    at(march_first);

    Json::object credentials = credentials_of(user);
    credentials["nav_number_formatted"] = "TAVRIN_202400012";
    const Json reply = nav_request("", "TokenExchangeRequest", "tokenExchange", credentials);
    EXPECT_EQ(reply["xml"].string_value(), "<r><ns2:funcCode>OK</ns2:funcCode></r>");

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<TokenExchangeRequest xmlns:common=\"http://schemas.nav.gov.hu/NTCA/1.0/common\" "
        "xmlns=\"http://schemas.nav.gov.hu/OSA/3.0/api\">"
        "<common:header><common:requestId>TAVRIN_202400012</common:requestId>"
        "<common:timestamp>2024-03-01T10:20:30.000Z</common:timestamp>"
        "<common:requestVersion>3.0</common:requestVersion><common:headerVersion>1.0</common:headerVersion>"
        "</common:header><common:user><common:login>tavrinuser01</common:login>"
        "<common:passwordHash cryptoType=\"SHA-512\">" +
        NavFake::sha512_upper(user.password) +
        "</common:passwordHash><common:taxNumber>12345678</common:taxNumber>"
        "<common:requestSignature cryptoType=\"SHA3-512\">" +
        NavFake::sha3_512_upper("TAVRIN_20240001220240301102030" + user.signing_key) +
        "</common:requestSignature></common:user>"
        "<software><softwareId>41906253-TAVRIN-01</softwareId><softwareName>TAVRIN</softwareName>"
        "<softwareOperation>LOCAL_SOFTWARE</softwareOperation><softwareMainVersion>1</softwareMainVersion>"
        "<softwareDevName>Dunmaro</softwareDevName><softwareDevContact>info@tavrin.hu</softwareDevContact>"
        "</software></TokenExchangeRequest>";
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].path, "/invoiceService/v3/tokenExchange");
    EXPECT_EQ(server.requests()[0].body, expected);
    EXPECT_EQ(server.requests()[0].body.find(user.password), std::string::npos);
    EXPECT_EQ(NavFake::schema_problem(nav_data, expected), "");

    // Values from the user are escaped: the request stays well-formed and carries the text as given.
    server.clear_requests();
    credentials["nav_user_id"] = "a<b>&\"c'";
    credentials["supplier_identifier_number"] = "1&3";
    credentials["nav_number_formatted"] = "R&D";
    nav_request("<taxNumber>1</taxNumber>", "QueryTaxpayerRequest", "queryTaxpayer", credentials);
    const std::string sent = server.requests().at(0).body;
    EXPECT_NE(sent.find("<common:login>a&lt;b&gt;&amp;\"c'</common:login>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("<common:taxNumber>1&amp;3</common:taxNumber>"), std::string::npos);
    EXPECT_NE(sent.find("<common:requestId>R&amp;D</common:requestId>"), std::string::npos);
    EXPECT_NE(NavFake::schema_problem(nav_data, sent), "not well-formed");
    // The signature is over the text itself, as the service reads it from the XML.
    EXPECT_NE(sent.find(NavFake::sha3_512_upper("R&D20240301102030" + user.signing_key)), std::string::npos);
}

TEST_F(NavEnvelope, RequestIdentifiers) {
    FakeServer server;
    server.route("POST", "/invoiceService/v3/*", [](const httplib::Request&, httplib::Response&) {});
    ScopedEnv env("TAVRIN_NAV_URL", server.url());
    at(march_first);

    const Json::object plain = credentials_of(user);
    Json::object numbered = plain;
    numbered["nav_number_formatted"] = "TAVRIN_7";
    auto sent_id = [&server](std::size_t index) { return xml_tag_value(server.requests().at(index).body, "requestId"); };

    nav_request("", "TokenExchangeRequest", "tokenExchange", plain);
    nav_request("", "TokenExchangeRequest", "tokenExchange", plain);
    nav_request("", "TokenExchangeRequest", "tokenExchange", numbered);
    nav_request("", "TokenExchangeRequest", "tokenExchange", plain);
    // Within the service's pattern, and never the same twice, however fast the runs follow each other
    // (the clock stands still here); a numbered request keeps its own.
    const std::regex pattern("[+a-zA-Z0-9_]{1,30}");
    EXPECT_EQ(sent_id(2), "TAVRIN_7");
    std::set<std::string> ids = {sent_id(0), sent_id(1), sent_id(3)};
    for (int i = 0; i < 2000; ++i) ids.insert(nav_new_request_id());
    EXPECT_EQ(ids.size(), 2003u);
    for (const std::string& id : ids) EXPECT_TRUE(std::regex_match(id, pattern)) << id;
}

TEST_F(NavEnvelope, RequestIdentifiersAreUniqueAcrossThreads) {
    FakeServer server;
    server.route("POST", "/invoiceService/v3/*", [](const httplib::Request&, httplib::Response&) {});
    ScopedEnv env("TAVRIN_NAV_URL", server.url());
    // A clock that moves on with every reading and is slow to read, so that threads read it in
    // another order than they counted their requests.
    auto readings = std::make_shared<std::atomic<long>>(0);
    set_clock([readings] {
        for (int i = 0; i < 4; ++i) std::this_thread::yield();
        return march_first + readings->fetch_add(1);
    });

    constexpr int threads = 8, per_thread = 40;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([] {
            for (int i = 0; i < per_thread; ++i)
                nav_request("", "TokenExchangeRequest", "tokenExchange", credentials_of(user));
        });
    }
    for (auto& worker : workers) worker.join();

    std::set<std::string> ids;
    for (const RecordedRequest& request : server.requests()) ids.insert(xml_tag_value(request.body, "requestId"));
    EXPECT_EQ(server.request_count(), static_cast<std::size_t>(threads * per_thread));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(threads * per_thread));
}
