export interface BuildSettingsFile {
  backendOrigin: string;
  publishableKey: string;
  studentOrigin: string;
  expectedBackendOrigin: string;
  expectedStudentOrigin: string;
}
export const repoRoot: string;
export const settingsPath: string;
export const loopbackGatewayPort: number;
export const loopbackStudentPort: number;
export const loopbackBackendOrigin: string;
export const loopbackStudentOrigin: string;
export const loopbackDefaultKey: string;
export const loopbackDefaults: Readonly<BuildSettingsFile>;
export function readBuildSettings(path?: string): BuildSettingsFile;
