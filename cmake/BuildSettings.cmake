# Build settings: values compiled into one generated header. Components take them in their
# constructors, so tests can point them at loopback instead.
set(LUMIVANE_WEB_HOST "lumivane.online" CACHE STRING "The service's web host")
# The HTTPS port notification pictures come from on the web host: 443 in every real build;
# demo builds move it to the backend stand-in's.
set(LUMIVANE_WEB_PICTURE_PORT "443" CACHE STRING "HTTPS port of the web host's notification pictures (demo builds only)")
set(LUMIVANE_API_BASE_URL "https://lumivane.online" CACHE STRING "Base URL of the service's API")
set(LUMIVANE_SUPPORT_EMAIL "support@lumivane.online" CACHE STRING "Support e-mail address")
set(LUMIVANE_PRIVACY_URL "https://lumivane.online/privacy" CACHE STRING "Privacy page")
set(LUMIVANE_TERMS_URL "https://lumivane.online/terms" CACHE STRING "Terms page")
set(LUMIVANE_STORE_URL "https://lumivane.online/download" CACHE STRING "Store / download page")
set(LUMIVANE_CONNECTIVITY_CHECK_1 "https://www.gstatic.com/generate_204" CACHE STRING "First public connectivity-check endpoint")
# The second check expects status 200 with "Success" in the body (a captive-portal success page).
set(LUMIVANE_CONNECTIVITY_CHECK_2 "https://captive.apple.com/hotspot-detect.html" CACHE STRING "Second public connectivity-check endpoint: 200 with \"Success\" in the body")
set(LUMIVANE_PUSH_PROJECT_ID "" CACHE STRING "Push service project id")
set(LUMIVANE_PUSH_SENDER_ID "" CACHE STRING "Push service sender id")
set(LUMIVANE_PUSH_API_KEY "" CACHE STRING "Push service API key")
set(LUMIVANE_PUSH_APP_ID "" CACHE STRING "Push service application id")
# A PEM file of one more certificate authority the host trusts for the service's API, read at
# start; empty in every real build. Demo builds point it at the backend stand-in's own authority.
set(LUMIVANE_EXTRA_AUTHORITY_FILE "" CACHE FILEPATH "Extra trusted authority for the API (demo builds only)")
set(LUMIVANE_SECURE_STORE_SERVICE "online.lumivane" CACHE STRING "Service name of the secure-store items")
# The exact store pages an update offer of a store channel may point at; empty: none accepted.
set(LUMIVANE_APPSTORE_URL "" CACHE STRING "The app's App Store page (update offers of the \"appstore\" channel)")
set(LUMIVANE_TESTFLIGHT_URL "" CACHE STRING "The app's TestFlight invitation (update offers of the \"testflight\" channel)")
set(LUMIVANE_PLAY_URL "" CACHE STRING "The app's store page for the \"play\" channel")
# The store purchase page's links in a store build.
set(LUMIVANE_STORE_SUBSCRIPTIONS_URL "https://apps.apple.com/account/subscriptions" CACHE STRING "The store's page where a subscriber manages subscriptions")
set(LUMIVANE_STORE_LICENCE_URL "https://www.apple.com/legal/internet-services/itunes/dev/stdeula/" CACHE STRING "The store's standard licence agreement")
