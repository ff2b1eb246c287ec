// The tax-authority client reading replies: tag values and escaping, and the loopback server's
// replies following the published schema, listing and settling submissions.
#include "tests/nav_test/fixture.h"

// Checks that xml_tag_value returns the unescaped text of the first matching element, or an empty
// string when there is none.
TEST(NavReplies, XmlTagValue) {
    // A refusal as the service shapes it: every element has a namespace prefix, and the message
    // mixes named references with a decimal and a hex reference to the same character.
    const std::string reply =
        "<GeneralErrorResponse xmlns:ns2=\"x\"><ns2:result><ns2:funcCode>ERROR</ns2:funcCode>"
        "<ns2:errorCode>INVALID_SECURITY_USER</ns2:errorCode><ns2:message>Kovács &amp; Társa &lt;Kft&gt; &#337;&#x151;"
        "</ns2:message></ns2:result></GeneralErrorResponse>";
    EXPECT_EQ(xml_tag_value(reply, "funcCode"), "ERROR");
    EXPECT_EQ(xml_tag_value(reply, "errorCode"), "INVALID_SECURITY_USER");
    // The value comes back unescaped, and the decimal and hex references give the same letter.
    EXPECT_EQ(xml_tag_value(reply, "message"), "Kovács & Társa <Kft> őő");
    // A missing tag and an empty input both give "", so a caller cannot tell "absent" from
    // "empty".
    EXPECT_EQ(xml_tag_value(reply, "transactionId"), "");
    EXPECT_EQ(xml_tag_value("", "funcCode"), "");
    // Empty elements and elements that open with a child do not match; the first text match wins,
    // and any name ending in the tag matches.
    EXPECT_EQ(xml_tag_value("<funcCode/><funcCode></funcCode>", "funcCode"), "");
    // The first number element opens with a child and is skipped; b:number matches because its
    // name ends in the tag, so the result is 7, not the later 8.
    EXPECT_EQ(xml_tag_value("<a><number><x>1</x></number><b:number>7</b:number><number>8</number></a>", "number"),
              "7");
    // The suffix match is case-sensitive: "housenumber" ends in "number" and wins with 12, while
    // "houseNumber" does not, so the later element gives 3.
    EXPECT_EQ(xml_tag_value("<housenumber>12</housenumber><number>3</number>", "number"), "12");
    EXPECT_EQ(xml_tag_value("<houseNumber>12</houseNumber><number>3</number>", "number"), "3");
    // An element with attributes is not read.
    EXPECT_EQ(xml_tag_value("<hash cryptoType=\"SHA3-512\">AB</hash>", "hash"), "");
    // Text with no closing tag gives nothing, as does text followed by a child element.
    EXPECT_EQ(xml_tag_value("<number>3", "number"), "");
    EXPECT_EQ(xml_tag_value("<number>3<x/>", "number"), "");
    // A long reply is read without trouble.
    const std::string long_text(4 << 20, 'Q');
    EXPECT_EQ(xml_tag_value("<a>" + long_text + "</a><invoiceStatus>DONE</invoiceStatus>", "invoiceStatus"), "DONE");
    EXPECT_EQ(xml_tag_value("<originalRequest>" + long_text + "</originalRequest>", "originalRequest").size(),
              long_text.size());
}

// By default only &, < and > are escaped; the second argument also turns both quote marks into
// references.
TEST(NavReplies, XmlEscaping) {
    EXPECT_EQ(xml_escaped("Fő utca 1 & 3 <b> \"x\" 'y'"), "Fő utca 1 &amp; 3 &lt;b&gt; \"x\" 'y'");
    EXPECT_EQ(xml_escaped("\"x\" 'y' &", true), "&quot;x&quot; &apos;y&apos; &amp;");
    // A length of 11 also takes in the literal's terminating NUL, so the input holds two NULs
    // besides \x01 and \x1f; every one is dropped while tab, CR and LF stay.
    EXPECT_EQ(xml_escaped(std::string("a\x01\x1f\tb\r\nc\0d", 11)), "a\tb\r\ncd");
    EXPECT_EQ(xml_escaped("ABC-123_abc"), "ABC-123_abc");
    EXPECT_EQ(xml_unescaped(xml_escaped("a&b<c>d\"e'f", true)), "a&b<c>d\"e'f");
    // Unknown, unterminated or out-of-range references stay as they are.
    EXPECT_EQ(xml_unescaped("&nbsp; & &amp &#0; &#xD800; &#x110000; &#12a; &#;"),
              "&nbsp; & &amp &#0; &#xD800; &#x110000; &#12a; &#;");
    // Numeric references become UTF-8, four bytes for a code point above the BMP; unescaping is a
    // single pass, so "&amp;amp;" becomes "&amp;".
    EXPECT_EQ(xml_unescaped("&#65;&#x1F600;&amp;amp;"), "A\xF0\x9F\x98\x80&amp;");
}

// Sends one request of each kind the client uses to the fake and checks each reply against the
// published schema.
TEST(NavReplies, FakeRepliesFollowTheSchema) {
    NavFake nav(nav_data);
    ScopedEnv env(nav.env());
    nav.add_user(user);
    nav.add_taxpayer({"87654321", "2", "13", "Példa & Fia Kft.", {address("HQ", "1234", "Budapest", "Fő", "utca", "1.")}});
    nav.set_transaction("TX1", {"DONE", {{true, "ERROR", "E1", "m"}, {false, "WARN", "W1", "w"}}, {}});
    Json::object wrong = credentials_of(user);
    wrong["nav_user_pwd"] = "wrong";
    // The order is relied on below: 0 token, 1 known taxpayer, 2 unknown taxpayer, 3 TX1 status, 4
    // empty transaction id, 5 wrong password, 6 invoice check, 7 invoice data.
    const std::vector<Json> replies = {
        nav_request("", "TokenExchangeRequest", "tokenExchange", credentials_of(user)),
        nav_request("<taxNumber>87654321</taxNumber>", "QueryTaxpayerRequest", "queryTaxpayer", credentials_of(user)),
        nav_request("<taxNumber>11112222</taxNumber>", "QueryTaxpayerRequest", "queryTaxpayer", credentials_of(user)),
        nav_request("<transactionId>TX1</transactionId>", "QueryTransactionStatusRequest", "queryTransactionStatus",
                    credentials_of(user)),
        nav_request("<transactionId></transactionId>", "QueryTransactionStatusRequest", "queryTransactionStatus",
                    credentials_of(user)),
        nav_request("", "TokenExchangeRequest", "tokenExchange", wrong),
        nav_request("<invoiceNumberQuery><invoiceNumber>A/1</invoiceNumber><invoiceDirection>OUTBOUND</invoiceDirection>"
                    "</invoiceNumberQuery>",
                    "QueryInvoiceCheckRequest", "queryInvoiceCheck", credentials_of(user)),
        nav_request("<invoiceNumberQuery><invoiceNumber>A/1</invoiceNumber><invoiceDirection>OUTBOUND</invoiceDirection>"
                    "</invoiceNumberQuery>",
                    "QueryInvoiceDataRequest", "queryInvoiceData", credentials_of(user)),
    };
    // The fake records one call per request, so calls[i] answers replies[i].
    const auto calls = nav.calls();
    ASSERT_EQ(calls.size(), replies.size());
    EXPECT_EQ(calls[4].error_code, "INVALID_REQUEST");  // an empty transaction id is refused
    EXPECT_EQ(calls[5].error_code, "INVALID_SECURITY_USER");
    // A refusal is read like any reply, whatever its HTTP status: the caller gets the service's words.
    EXPECT_EQ(xml_tag_value(replies[5]["xml"].string_value(), "errorCode"), "INVALID_SECURITY_USER");
    EXPECT_EQ(xml_tag_value(replies[5]["xml"].string_value(), "message"), "Helytelen authentikációs adatok!");
    // The fake's replies are what the service may send: valid against the same schema.
    for (std::size_t i = 0; i < replies.size(); ++i) {
        SCOPED_TRACE(calls[i].operation);
        EXPECT_EQ(NavFake::schema_problem(nav_data, replies[i]["xml"].string_value()), "");
        // Only the password hash is sent, never the password itself.
        EXPECT_EQ(calls[i].request.body.find(user.password), std::string::npos);
    }
    EXPECT_EQ(xml_tag_value(replies[1]["xml"].string_value(), "taxpayerName"), "Példa & Fia Kft.");
    // TX1's first validation message is the ERROR one, so messages keep the order they were set
    // in.
    EXPECT_EQ(xml_tag_value(replies[3]["xml"].string_value(), "validationResultCode"), "ERROR");
    // A/1 was never submitted here, so the check reports false.
    EXPECT_EQ(xml_tag_value(replies[6]["xml"].string_value(), "invoiceCheckResult"), "false");
    EXPECT_EQ(xml_tag_value(replies[7]["xml"].string_value(), "funcCode"), "OK");
    // The token decrypts with the program's own cipher.
    const std::string encoded = xml_tag_value(replies[0]["xml"].string_value(), "encodedExchangeToken");
    // The token in the reply must decrypt, with the user's exchange key, to the first token the
    // fake issued.
    EXPECT_EQ(decrypt_exchange_token(encoded, user.exchange_key), nav.issued_tokens().at(0));
}

// What a program needs of the service to settle a submission whose reply it never got: the list of
// the user's transactions by reception time, each with its invoices as sent, and a repeated number
// refused; also a slow token and replies that fail, arrive cut short or not at all.
TEST(NavReplies, FakeListsAndSettlesSubmissions) {
    NavFake nav(nav_data);
    ScopedEnv env(nav.env());
    nav.add_user(user);
    // With two transactions a page, the three submissions below fill page 1 and part of page 2.
    nav.set_list_page_size(2);
    // An hour's delay keeps every submission RECEIVED until the delay is lifted.
    nav.set_processing_delay(std::chrono::hours(1));
    // Derives the root element from the operation: "queryTransactionList" gives
    // "QueryTransactionListRequest".
    auto ask = [&](const std::string& body, const std::string& operation, Json::object credentials) {
        std::string root = operation + "Request";
        root[0] = static_cast<char>(std::toupper(root[0]));
        return nav_request(body, root, operation, credentials)["xml"].string_value();
    };
    auto query = [&](const std::string& body, const std::string& operation) {
        return ask(body, operation, credentials_of(user));
    };
    // Renders whole seconds only, so the windows built from it are padded by a second on each
    // side.
    auto utc_text = [](std::chrono::system_clock::time_point instant) {
        const std::time_t seconds = std::chrono::system_clock::to_time_t(instant);
        std::tm tm{};
        gmtime_r(&seconds, &tm);
        char text[24];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
        return std::string(text);
    };
    auto list = [&](int page, std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
        return query("<page>" + std::to_string(page) + "</page><insDate><dateTimeFrom>" + utc_text(from) +
                         "</dateTimeFrom><dateTimeTo>" + utc_text(to) + "</dateTimeTo></insDate>",
                     "queryTransactionList");
    };
    auto data_of = [](const std::string& number) {
        return base64_encode("<InvoiceData><invoiceNumber>" + number + "</invoiceNumber></InvoiceData>");
    };
    // Submits one CREATE operation with a fresh token; the extra signature text is the SHA3-512 of
    // "CREATE" plus the base64 data, the same index hash the samples sign. Returns the transaction
    // id, or "" when no reply comes.
    auto submit = [&](const std::string& number) {
        const std::string token = xml_tag_value(query("", "tokenExchange"), "encodedExchangeToken");
        Json::object signed_in = credentials_of(user);
        signed_in["request_signature_extra"] = NavFake::sha3_512_upper("CREATE" + data_of(number));
        const std::string body = "<exchangeToken>" + decrypt_exchange_token(token, user.exchange_key) +
                                 "</exchangeToken><invoiceOperations><compressedContent>false</compressedContent>"
                                 "<invoiceOperation><index>1</index><invoiceOperation>CREATE</invoiceOperation>"
                                 "<invoiceData>" + data_of(number) +
                                 "</invoiceData></invoiceOperation></invoiceOperations>";
        return xml_tag_value(ask(body, "manageInvoice", signed_in), "transactionId");
    };
    std::vector<std::string> replies;
    const auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);

    // The first reply is lost; the third repeats the first number.
    nav.fault_next_replies(NavReplyFault::drop);
    EXPECT_EQ(submit("A/1"), "");
    const std::string second = submit("A/2"), third = submit("A/1");
    const auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
    // Page 1, page 2, page 3 past the end, and an empty window starting at `after`.
    replies = {list(1, before, after), list(2, before, after), list(3, before, after), list(1, after, after)};
    EXPECT_EQ(all_values(replies[0], "requestStatus"), std::vector<std::string>(2, "RECEIVED"));
    EXPECT_EQ(all_values(replies[0], "availablePage"), std::vector<std::string>{"2"});
    EXPECT_EQ(all_values(replies[1], "transactionId"), std::vector<std::string>{third});
    // A page past the end still reports two pages and lists nothing.
    EXPECT_EQ(all_values(replies[2], "availablePage"), std::vector<std::string>{"2"});
    EXPECT_TRUE(all_values(replies[2], "transactionId").empty());
    EXPECT_TRUE(all_values(replies[3], "transactionId").empty());
    // The first submission's id is learned only from the list, as a program that lost the reply
    // would learn it.
    const std::string first = all_values(replies[0], "transactionId").at(0);
    EXPECT_EQ(all_values(replies[0], "transactionId"), (std::vector<std::string>{first, second}));

    // Processed: the repeat is aborted, and each status can carry the invoice data as sent.
    nav.set_processing_delay(std::chrono::milliseconds(0));
    const std::string original = "<returnOriginalRequest>true</returnOriginalRequest>";
    replies.push_back(query("<transactionId>" + first + "</transactionId>" + original, "queryTransactionStatus"));
    replies.push_back(query("<transactionId>" + third + "</transactionId>" + original, "queryTransactionStatus"));
    replies.push_back(query("<transactionId>" + third + "</transactionId>", "queryTransactionStatus"));
    replies.push_back(list(1, before, after));
    EXPECT_EQ(xml_tag_value(replies[4], "invoiceStatus"), "DONE");
    EXPECT_EQ(xml_tag_value(replies[4], "originalRequest"), data_of("A/1"));
    EXPECT_EQ(xml_tag_value(replies[5], "invoiceStatus"), "ABORTED");
    EXPECT_EQ(xml_tag_value(replies[5], "validationErrorCode"), "INVOICE_NUMBER_NOT_UNIQUE");
    EXPECT_EQ(xml_tag_value(replies[5], "originalRequest"), data_of("A/1"));
    // Without returnOriginalRequest the invoice data is left out.
    EXPECT_EQ(xml_tag_value(replies[6], "originalRequest"), "");
    EXPECT_EQ(all_values(replies[7], "requestStatus"), std::vector<std::string>(2, "FINISHED"));
    // The repeated A/1 is received but never accepted.
    EXPECT_EQ(nav.accepted_numbers(), (std::vector<std::string>{"A/1", "A/2"}));
    EXPECT_EQ(nav.received_numbers(), (std::vector<std::string>{"A/1", "A/2", "A/1"}));

    // On a service clock an hour ahead, a submission is listed at its time, not the program's.
    nav.set_clock_offset(std::chrono::hours(1));
    const std::string later = submit("A/3");
    replies.push_back(list(2, before, after));
    replies.push_back(list(1, after + std::chrono::minutes(58), after + std::chrono::minutes(61)));
    EXPECT_EQ(all_values(replies[8], "transactionId"), std::vector<std::string>{third});
    EXPECT_EQ(all_values(replies[9], "transactionId"), std::vector<std::string>{later});

    // A slow token holds nothing else up.
    nav.set_token_delay(std::chrono::milliseconds(500));
    std::atomic<bool> token_came{false};
    const std::size_t asked_before = nav.request_count();
    std::thread token([&] {
        replies.push_back(query("", "tokenExchange"));
        token_came = true;
    });
    // Waits until the token request has reached the fake, so the list below is sent while the
    // token is still pending.
    ASSERT_TRUE(nav.wait_for_requests(asked_before + 1, std::chrono::seconds(10)));
    const std::string meanwhile = list(1, before, after);
    // The list came back before the token did.
    EXPECT_FALSE(token_came);
    // The thread appends to `replies`, so it is joined before the main thread touches the vector
    // again.
    token.join();
    replies.push_back(meanwhile);

    // An operation failed, a reply cut short and one not given.
    nav.fail_next("queryInvoiceCheck", NavQueryFault::error);
    nav.fail_next("queryTransactionList", NavQueryFault::garbled);
    nav.fail_next("queryTransactionStatus", NavQueryFault::drop);
    replies.push_back(query("<invoiceNumberQuery><invoiceNumber>A/1</invoiceNumber><invoiceDirection>OUTBOUND"
                            "</invoiceDirection></invoiceNumberQuery>",
                            "queryInvoiceCheck"));
    EXPECT_EQ(xml_tag_value(replies.back(), "errorCode"), "OPERATION_FAILED");
    const std::string garbled = list(1, before, after);
    // A garbled reply still arrives with content, but it does not parse as XML.
    EXPECT_FALSE(garbled.empty());
    EXPECT_EQ(NavFake::schema_problem(nav_data, garbled), "not well-formed");
    // A dropped reply reaches the caller as an empty string.
    EXPECT_EQ(query("<transactionId>" + first + "</transactionId>", "queryTransactionStatus"), "");
    // Neither the garbled nor the dropped reply was added to `replies`, so every collected reply
    // must pass the schema.
    for (const std::string& reply : replies) EXPECT_EQ(NavFake::schema_problem(nav_data, reply), "") << reply;
    // 13 replies: four lists, three status queries, one more list, two lists after the clock
    // shift, the token, the list sent meanwhile, and the invoice check.
    EXPECT_EQ(replies.size(), 13u);
}
