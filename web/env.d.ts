/// <reference types="vite/client" />

/** The build settings, fixed by the bundler from config/build-settings.json. */
declare const __TV_BUILD_SETTINGS__: {
  backendOrigin: string;
  publishableKey: string;
  studentOrigin: string;
  expectedBackendOrigin: string;
  expectedStudentOrigin: string;
};
