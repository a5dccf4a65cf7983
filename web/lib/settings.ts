// The build settings, fixed when the front end is built (`npm run setup:env` writes them).

export interface BuildSettings {
  /** The backend origin, without a trailing slash. */
  supabaseUrl: string;
  /** The publishable client key of that backend. */
  key: string;
  /** The student web site's origin, without a trailing slash. */
  studentUrl: string;
  /** The only backend this product may be built against. */
  expectedSupabaseUrl: string;
  /** The only student site this product may point students to. */
  expectedStudentUrl: string;
}

const raw = typeof __TV_BUILD_SETTINGS__ === "undefined" ? undefined : __TV_BUILD_SETTINGS__;

export const buildSettings: Readonly<BuildSettings> = Object.freeze({
  supabaseUrl: raw?.backendOrigin ?? "",
  key: raw?.publishableKey ?? "",
  studentUrl: raw?.studentOrigin ?? "",
  expectedSupabaseUrl: raw?.expectedBackendOrigin ?? "",
  expectedStudentUrl: raw?.expectedStudentOrigin ?? "",
});
